// Save As through the toolkit's real file chooser, the name typed by keys:
// whatever is typed, the file written is the one asked about before it is
// replaced, and No keeps every file and the work as it was.
#include "ViewWindowTest.h"

#include "Dlg_Msg.h"
#include "PictureOracle.h"
#include "SaveAsTypist.h"
#include "TestWatchdog.h"

#include <gtest/gtest.h>

#include <gtk/gtk.h>

#include <wx/dir.h>
#include <wx/stattext.h>

#include <fstream>
#include <map>
#include <string>
#include <vector>

namespace {

enum class Asker { Nobody, Toolkit, Program };
enum class Answer { None, No, Yes };

// A question about replacing a file, on the screen.
struct Question {
    Asker asker = Asker::Nobody;
    std::string text;
    // Our own box's button for each answer.
    wxButton* yes = nullptr;
    wxButton* no = nullptr;
};

Question QuestionOnScreen()
{
    Question q;
    GList* all = gtk_window_list_toplevels();
    for (GList* l = all; l != nullptr && q.asker == Asker::Nobody; l = l->next) {
        GtkWidget* w = GTK_WIDGET(l->data);
        if (GTK_IS_MESSAGE_DIALOG(w) && gtk_widget_get_mapped(w)) {
            gchar* text = nullptr;
            g_object_get(G_OBJECT(w), "text", &text, nullptr);
            q = Question{Asker::Toolkit, text ? text : ""};
            g_free(text);
        }
    }
    g_list_free(all);
    for (wxWindow* w : wxTopLevelWindows) {
        auto* box = dynamic_cast<CDlg_Msg*>(w);
        if (q.asker != Asker::Nobody || box == nullptr || !box->IsShown())
            continue;
        auto* text = dynamic_cast<wxStaticText*>(box->FindWindow("rcStaticText_Message"));
        q = Question{Asker::Program, text ? text->GetLabel().utf8_string() : "", box->GetOkButton(),
                     box->GetNoButton()};
    }
    return q;
}

// Whether a question names this file (the toolkit quotes with curly quotes).
bool Names(const Question& q, const std::string& file)
{
    return q.text.find("\"" + file + "\"") != std::string::npos ||
           q.text.find("\u201c" + file + "\u201d") != std::string::npos;
}

std::map<std::string, std::string> FilesIn(const wxString& folder)
{
    std::map<std::string, std::string> files;
    wxArrayString found;
    wxDir::GetAllFiles(folder, &found, wxEmptyString, wxDIR_FILES | wxDIR_HIDDEN);
    for (const wxString& f : found)
        files[wxFileName(f).GetFullName().ToStdString()] = ReadAll(f);
    return files;
}

// Lets the program's own boxes come up for real: the fixture's stand-in
// would answer them.
class CRealMessageBoxes {
public:
    CRealMessageBoxes() : previous(SetMessageBoxFunction(nullptr)) {}
    ~CRealMessageBoxes() { SetMessageBoxFunction(previous); }

private:
    MessageBoxFunction previous;
};

struct Row {
    const char* what;
    // Files there before, each with its own text.
    std::vector<std::string> there;
    // Typed into the chooser: a name, or with a leading "/" the test
    // folder's absolute path and that name.
    std::string typed;
    // The file the work is written to.
    std::string written;
    Asker asker;
    Answer answer;
};

// Answers the question about replacing a file as the row says, from inside
// the loops it comes up in (the chooser's, the toolkit's box's, our box's),
// as a user does: our box by a click on its button, the toolkit's by Escape
// (its Cancel), and then the chooser, which stays up, by Escape.
class CQuestionAnswerer : public wxTimer, public CFileDialogWatch {
public:
    explicit CQuestionAnswerer(Answer answer) : answer(answer) { Start(50); }
    const Question& Asked() const { return asked; }
    // The answer went out, and after the toolkit's No the chooser was left.
    bool Done() const { return done; }

protected:
    void Notify() override
    {
        if (done)
            return;
        Question q = QuestionOnScreen();
        if (asked.asker == Asker::Nobody) {
            if (q.asker == Asker::Nobody)
                return;
            asked = q;
            bool sent = false;
            if (q.asker == Asker::Toolkit)
                sent = answer == Answer::No && PressKeyOnScreen({}, "Escape");
            else if (answer != Answer::None)
                sent = ClickOnScreen(Centre(answer == Answer::Yes ? q.yes : q.no));
            done = !sent || q.asker == Asker::Program;
            return;
        }
        wxFileDialog* chooser = Shown();
        if (q.asker == Asker::Nobody && chooser != nullptr && chooser->IsShown() &&
            ServerHasWindowNamed("Save As", true)) {
            PressKeyOnScreen({}, "Escape");
            done = true;
        }
    }

private:
    static wxPoint Centre(wxWindow* w)
    {
        const wxSize size = w->GetClientSize();
        return w->ClientToScreen(wxPoint(size.x / 2, size.y / 2));
    }
    Answer answer;
    Question asked;
    bool done = false;
};

class SaveAsChooser : public CSaveAsWindowTest {
protected:
    void Run(const Row& row)
    {
        SCOPED_TRACE(row.what);
        for (const std::string& name : row.there)
            std::ofstream((folder + name).ToStdString(), std::ios::binary)
                << "the file " << name << " before";
        const std::map<std::string, std::string> before = FilesIn(folder);
        const std::string title = frame->GetTitle().ToStdString();
        const bool unsavedBefore = frame->HasUnsavedChanges();
        const std::string typed =
            row.typed[0] == '/' ? (folder + row.typed.substr(1)).ToStdString() : row.typed;
        const std::string written = (folder + row.written).ToStdString();

        // The toolkit's own question is answered here; any other would stop the test.
        std::unique_ptr<TestWatchdog::ToolkitBoxesAnswered> toolkitAnswered;
        if (row.asker == Asker::Toolkit)
            toolkitAnswered = std::make_unique<TestWatchdog::ToolkitBoxesAnswered>();
        CQuestionAnswerer answerer(row.answer);
        CSaveAsTypist typist(typed);
        // The X server learns a new title a moment later.
        ASSERT_TRUE(PumpUntil([&] { return ServerHasWindowNamed(title, true); })) << title;
        ASSERT_TRUE(PressKeyOnScreen({"Control_L", "Shift_L"}, "s"));
        const bool saves = row.answer != Answer::No;
        bool ended = PumpUntil([&] {
            return typist.Typed() && answerer.Shown() == nullptr &&
                   (saves ? !frame->HasUnsavedChanges() : answerer.Done());
        });
        EXPECT_TRUE(ended) << "typed " << typist.Attempts() << " times, the entry held \"" << typist.Held()
                           << "\"" << (typist.Typed() ? ", then Return" : "")
                           << "; on the screen: " << TestWatchdog::DescribeScreen();
        if (typist.Attempts() > 0) {
            EXPECT_EQ(wxFileName::DirName(typist.Folder()).GetPath(), wxFileName::DirName(folder).GetPath())
                << "typed into another folder";
        }
        const Question& asked = answerer.Asked();
        EXPECT_EQ(asked.asker, row.asker) << "asked: " << asked.text;
        if (asked.asker != Asker::Nobody) {
            EXPECT_TRUE(Names(asked, row.written)) << "asked: " << asked.text;
            EXPECT_NE(asked.text.find("already exists"), std::string::npos) << asked.text;
        }

        std::map<std::string, std::string> expected = before;
        if (saves) {
            ASSERT_TRUE(wxFileName::FileExists(written)) << written;
            expected[row.written] = ReadAll(written);
            const std::vector<Points> points = FilePoints(written);
            EXPECT_EQ(points[0].size(), ListOf(0)->GetCount());
            EXPECT_EQ(points[1].size(), ListOf(1)->GetCount());
            EXPECT_FALSE(frame->HasUnsavedChanges());
            EXPECT_EQ(frame->GetFileFolder() + frame->GetFileName() + ".clf", written);
        } else {
            EXPECT_EQ(frame->HasUnsavedChanges(), unsavedBefore);
            EXPECT_EQ(frame->GetTitle().ToStdString(), title);
        }
        EXPECT_EQ(FilesIn(folder), expected);
        EXPECT_EQ(QuestionOnScreen().asker, Asker::Nobody);
        EXPECT_EQ(answerer.Shown(), nullptr) << "the chooser was left open";
    }
};

TEST_F(SaveAsChooser, TheFileWrittenIsTheFileAskedAbout)
{
    CRealMessageBoxes real;
    const Row rows[] = {
        {"typed with .clf, that file there", {"a.clf"}, "a.clf", "a.clf", Asker::Toolkit, Answer::No},
        {"typed without .clf, its .clf there", {"b.clf"}, "b", "b.clf", Asker::Program, Answer::No},
        {"typed .CLF, its .clf there", {"c.CLF.clf"}, "c.CLF", "c.CLF.clf", Asker::Program, Answer::No},
        {"a path typed without .clf, its .clf there", {"d.clf"}, "/d", "d.clf", Asker::Program, Answer::No},
        {"typed .CLF, that very file there", {"e.CLF"}, "e.CLF", "e.CLF.clf", Asker::Nobody, Answer::None},
        {"typed without .clf, nothing there", {}, "f", "f.clf", Asker::Nobody, Answer::None},
        {"typed without .clf, its .clf there, replaced",
         {"g.clf"},
         "g",
         "g.clf",
         Asker::Program,
         Answer::Yes},
    };
    for (const Row& row : rows) {
        Run(row);
        if (HasFatalFailure())
            return;
        // Work to save for the next row.
        if (!frame->HasUnsavedChanges())
            AddAt(0, 120 + 30 * static_cast<int>(&row - rows), 330);
    }
}

}  // namespace
