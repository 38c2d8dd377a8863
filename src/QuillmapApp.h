// The application object: start-up order and the layout it keeps loaded.
#pragma once

#include <wx/app.h>

class CFrame_Quillmap;

class CQuillmapApp : public wxApp {
public:
    CQuillmapApp() = default;
    ~CQuillmapApp() override;
    bool OnInit() override;

private:
    CFrame_Quillmap* mainFrame = nullptr;  // destroyed by the toolkit
    bool layoutLoaded = false;
};

wxDECLARE_APP(CQuillmapApp);
