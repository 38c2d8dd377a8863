// The main frame's controls worked as their handlers see a user's click: a
// button or check box pressed, a check box toggled, a radio button chosen.
#pragma once

#include <gtest/gtest.h>

#include <wx/checkbox.h>
#include <wx/radiobut.h>
#include <wx/window.h>

// The control's own event; a check box keeps its value.
inline void PressControl(wxWindow* frame, const char* name)
{
    wxWindow* control = frame->FindWindow(name);
    ASSERT_NE(control, nullptr) << name;
    wxCommandEvent event(control->IsKindOf(wxCLASSINFO(wxCheckBox)) ? wxEVT_CHECKBOX : wxEVT_BUTTON,
                         control->GetId());
    event.SetEventObject(control);
    control->GetEventHandler()->ProcessEvent(event);
}

inline void ToggleBox(wxWindow* frame, const char* name)
{
    auto* box = dynamic_cast<wxCheckBox*>(frame->FindWindow(name));
    ASSERT_NE(box, nullptr) << name;
    box->SetValue(!box->GetValue());
    PressControl(frame, name);
}

inline void SelectRadio(wxWindow* frame, const char* name)
{
    auto* button = dynamic_cast<wxRadioButton*>(frame->FindWindow(name));
    ASSERT_NE(button, nullptr) << name;
    button->SetValue(true);
    wxCommandEvent event(wxEVT_RADIOBUTTON, button->GetId());
    event.SetEventObject(button);
    button->GetEventHandler()->ProcessEvent(event);
}
