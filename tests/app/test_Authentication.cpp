// The authentication dialog on the display, and the main frame's password
// prompt with its two retry counters.
#include "GuiTest.h"

#include "Dlg_Authentication.h"
#include "Frame_Quillmap.h"
#include "SysUtility.h"
#include "XrcLayout.h"

#include <gtest/gtest.h>
#include <wx/app.h>
#include <wx/weakref.h>

#include <cstring>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

// Sends the button's command event straight to its handlers, so a press is simulated without going
// through the display or the pointer.
void Click(wxButton* button)
{
    wxCommandEvent click(wxEVT_BUTTON, button->GetId());
    click.SetEventObject(button);
    button->ProcessWindowEvent(click);
}

// Runs the dialog modally and does `steps` from inside its loop; the steps
// end the loop themselves (or the dialog is cancelled after them).
int RunDialog(CDlg_Authentication& dialog, const std::function<void()>& steps)
{
    // CallAfter only queues the lambda, so it runs once ShowModal below has started its event
    // loop; the dialog is captured by reference and stays alive because ShowModal returns only
    // after the loop ends.
    wxTheApp->CallAfter([&dialog, steps] {
        steps();
        // Steps that pressed OK or Cancel have already ended the loop; only a dialog still modal
        // is cancelled here, so a result the steps chose is kept and ShowModal can never wait for
        // ever on steps that forgot to close it.
        if (dialog.IsModal())
            dialog.EndModal(wxID_CANCEL);
    });
    return dialog.ShowModal();
}

class AuthenticationDialog : public testing::Test {
protected:
    // A CameraText arrives as a pointer to its first char, so the copy stops at the first NUL and
    // the comparison sees just the stored text.
    static std::string Text(const char* field) { return std::string(field); }
};

TEST_F(AuthenticationDialog, OpensWithRootAndTheFocusInThePassword)
{
    CDlg_Authentication dialog("Please enter the password for the auxiliary camera.", wxString());
    EXPECT_EQ(dialog.GetUserField()->GetValue(), "root");
    EXPECT_TRUE(dialog.GetPasswordField()->GetValue().empty());
    EXPECT_TRUE(dialog.GetPasswordField()->HasFlag(wxTE_PASSWORD));
    EXPECT_FALSE(dialog.GetInfoText()->IsShown());
    EXPECT_FALSE(dialog.GetInfoBitmap()->IsShown());
    // As the default item, OK is the button Enter presses.
    EXPECT_EQ(dialog.GetDefaultItem(), dialog.GetOkButton());
    EXPECT_EQ(dialog.GetCancelButton()->GetId(), wxID_CANCEL);
    bool focused = false;
    wxString message;
    RunDialog(dialog, [&] {
        // Focus moves only after the dialog is shown and events are handled; the next line records
        // whether it came, so a timeout turns into a failed expectation after the dialog is
        // cancelled, not a hang.
        PumpUntil([&] { return wxWindow::FindFocus() == dialog.GetPasswordField(); });
        focused = wxWindow::FindFocus() == dialog.GetPasswordField();
        // The message is read from the named control while the dialog is still on screen, before
        // RunDialog cancels it.
        message = wxDynamicCast(dialog.FindWindow("rcStaticText_Msg"), wxStaticText)->GetLabel();
    });
    EXPECT_TRUE(focused);
    EXPECT_EQ(message, "Please enter the password for the auxiliary camera.");
}

TEST_F(AuthenticationDialog, InfoGivenAtTheStartIsShown)
{
    CDlg_Authentication plain("Prompt", wxString());
    CDlg_Authentication told("Prompt", "The password is incorrect.");
    EXPECT_TRUE(told.GetInfoText()->IsShown());
    EXPECT_TRUE(told.GetInfoBitmap()->IsShown());
    EXPECT_TRUE(told.GetInfoBitmap()->GetBitmap().IsOk());
    EXPECT_EQ(told.GetInfoText()->GetLabel(), "The password is incorrect.");
    // The dialog was fitted around the message.
    EXPECT_GT(told.GetSize().y, plain.GetSize().y);
}

TEST_F(AuthenticationDialog, EmptyFieldsAreRefusedUserNameFirst)
{
    CDlg_Authentication dialog("Prompt", wxString());
    std::vector<wxString> infos;
    std::vector<bool> stillOpen;
    // Each press records the info line (or "(hidden)") and whether the dialog is still modal, so
    // every refusal is checked while the loop is running.
    auto pressOk = [&] {
        Click(dialog.GetOkButton());
        infos.push_back(dialog.GetInfoText()->IsShown() ? dialog.GetInfoText()->GetLabel()
                                                        : wxString("(hidden)"));
        stillOpen.push_back(dialog.IsModal());
    };
    int result = RunDialog(dialog, [&] {
        dialog.GetUserField()->ChangeValue("");
        pressOk();  // both empty: the user name is named
        dialog.GetUserField()->ChangeValue("admin");
        pressOk();  // the password is still empty
        dialog.GetPasswordField()->ChangeValue("secret");
        // With both fields filled this press ends the loop with wxID_OK, so RunDialog's fallback
        // cancel is not reached.
        Click(dialog.GetOkButton());
    });
    ASSERT_EQ(infos.size(), 2u);
    EXPECT_EQ(infos[0], "The \"Username\" field cannot be empty.");
    EXPECT_EQ(infos[1], "The \"Password\" field cannot be empty.");
    EXPECT_TRUE(stillOpen[0]);
    EXPECT_TRUE(stillOpen[1]);
    // The warning bitmap from the refusals stays shown after the accepted press.
    EXPECT_TRUE(dialog.GetInfoBitmap()->IsShown());
    EXPECT_EQ(result, wxID_OK);
    CameraText user, password;
    ASSERT_TRUE(dialog.GetCredentials(user, password));
    EXPECT_EQ(Text(user), "admin");
    EXPECT_EQ(Text(password), "secret");
}

TEST_F(AuthenticationDialog, CancelAndTheCloseBoxEndWithCancel)
{
    for (bool closeBox : {false, true}) {
        CDlg_Authentication dialog("Prompt", wxString());
        int result = RunDialog(dialog, [&] {
            dialog.GetPasswordField()->ChangeValue("typed");
            if (closeBox) {
                // Close goes through the close event; the test expects the same wxID_CANCEL as the
                // Cancel button, whatever was typed.
                dialog.Close();
            } else {
                Click(dialog.GetCancelButton());
            }
        });
        EXPECT_EQ(result, wxID_CANCEL) << closeBox;
    }
}

// What is typed into each field, and the exact bytes expected in the stored buffers.
struct CredentialCase {
    const char* name;
    wxString user;
    wxString password;
    std::string storedUser;
    std::string storedPassword;
};

TEST_F(AuthenticationDialog, TextsReachTheCallerAsUtf8CutTo64Bytes)
{
    // 32 two-byte characters make exactly 64 bytes; longE's 40 of them are 80 bytes, so a cut at
    // 64 keeps 32 whole characters and matches twoByte64.
    std::string twoByte64;
    for (int i = 0; i < 32; ++i)
        twoByte64 += "\xC3\xA9";
    wxString eAcute = wxString::FromUTF8("\xC3\xA9");
    wxString longE;
    for (int i = 0; i < 40; ++i)
        longE += eAcute;
    // The last password is 63 'a' plus a two-byte character, 65 bytes: a cut at 64 would split
    // that character, so the expected text drops it whole and keeps 63 bytes.
    const CredentialCase cases[] = {
        {"ascii", "root", "camsim", "root", "camsim"},
        {"non-ASCII", wxString::FromUTF8("J\xC3\xBCrgen"), wxString::FromUTF8("p\xC3\xA4ss\xE2\x82\xAC"),
         "J\xC3\xBCrgen", "p\xC3\xA4ss\xE2\x82\xAC"},
        {"over-long ASCII", wxString('u', 70), wxString('p', 65), std::string(64, 'u'), std::string(64, 'p')},
        {"over-long, cut between characters", longE, wxString('a', 63) + eAcute, twoByte64,
         std::string(63, 'a')},
    };
    for (const CredentialCase& c : cases) {
        SCOPED_TRACE(c.name);
        CDlg_Authentication dialog("Prompt", wxString());
        int result = RunDialog(dialog, [&] {
            dialog.GetUserField()->ChangeValue(c.user);
            dialog.GetPasswordField()->ChangeValue(c.password);
            Click(dialog.GetOkButton());
        });
        ASSERT_EQ(result, wxID_OK);
        CameraText user, password;
        ASSERT_TRUE(dialog.GetCredentials(user, password));
        EXPECT_EQ(Text(user), c.storedUser);
        EXPECT_EQ(Text(password), c.storedPassword);
    }
}

// --- The frame's password prompt ---

// Stands in for the dialog: records each prompt and answers from a queue.
struct CredentialsStandIn {
    // Each prompt's arguments, in the order the frame asked.
    struct Call {
        wxString message;
        wxString info;
    };
    // The button Ask returns; user and password are copied only when it is wxID_OK.
    struct Answer {
        int button;
        const char* user;
        const char* password;
    };

    CredentialsStandIn()
    {
        active = this;
        previous = SetCredentialsFunction(&CredentialsStandIn::Ask);
    }
    ~CredentialsStandIn()
    {
        SetCredentialsFunction(previous);
        active = nullptr;
    }
    // Every prompt is recorded first; with no answer queued it returns wxID_CANCEL, so an
    // unexpected extra prompt shows up in calls and as a cancel.
    static int Ask(const wxString& message, const wxString& info, CameraText& user, CameraText& password)
    {
        active->calls.push_back({message, info});
        if (active->answers.empty())
            return wxID_CANCEL;
        Answer a = active->answers.front();
        active->answers.pop_front();
        if (a.button == wxID_OK) {
            // The copies are bounded by the buffer sizes, so long answers are cut rather than
            // overflowing.
            SysUtility_Strncpy(user, a.user, sizeof(user));
            SysUtility_Strncpy(password, a.password, sizeof(password));
        }
        return a.button;
    }

    static CredentialsStandIn* active;
    CredentialsFunction previous;
    std::vector<Call> calls;
    std::deque<Answer> answers;
};
CredentialsStandIn* CredentialsStandIn::active = nullptr;

class PasswordPrompt : public testing::Test {
protected:
    void SetUp() override
    {
        layout = std::make_unique<CXrcFile>("XRC_Quillmap.xrc");
        frame = new CFrame_Quillmap;
        camera = NewCameraEntry();
        camera->discoveryRecord = NewDiscoveryRecordForAddress("127.0.0.9", 80);
        memcpy(camera->user, "root", 5);
        memcpy(camera->password, "old", 4);
    }
    void TearDown() override
    {
        // The frame's Destroy is deferred; pumping events lets it run before the layout it was
        // built from is released.
        FreeCameraEntry(camera);
        if (frame)
            frame->Destroy();
        PumpEvents();
        layout.reset();
    }

    std::unique_ptr<CXrcFile> layout;
    wxWeakRef<CFrame_Quillmap> frame;
    CameraEntry* camera = nullptr;
};

struct PromptCase {
    const char* name;
    // Each case is one AskPassword call on the auxiliary counter, with the controller's counter at
    // 2 to show whether it is touched.
    int32_t counter;  // the auxiliary camera's, before
    int answer;       // of the dialog; 0 when none is expected
    bool prompted;
    const char* info;
    bool failureShown;
    int32_t result;
    int32_t auxiliaryAfter;
    int32_t controllerAfter;  // was 2 before
    const char* storedPassword;
};

// Read a row across: from counter 0, OK returns 0 and raises the counter to 1; Cancel returns -1
// and resets both counters to 0; at counter 3 no prompt comes, the failure box shows, the
// auxiliary counter resets and the controller's stays 2.
const PromptCase promptCases[] = {
    // name                 ctr answer       prompt info                           msg    res  aux ctrl pass
    {"first refusal, OK", 0, wxID_OK, true, "", false, 0, 1, 2, "new"},
    {"first refusal, Cancel", 0, wxID_CANCEL, true, "", false, -1, 0, 0, "old"},
    {"second refusal, OK", 1, wxID_OK, true, "The password is incorrect.", false, 0, 2, 2, "new"},
    {"third refusal, OK", 2, wxID_OK, true, "The password is incorrect.", false, 0, 3, 2, "new"},
    {"third refusal, Cancel", 2, wxID_CANCEL, true, "The password is incorrect.", false, -1, 0, 0, "old"},
    {"fourth refusal", 3, 0, false, nullptr, true, -1, 0, 2, "old"},
};

TEST_F(PasswordPrompt, OneRefusalForEachCounter)
{
    for (const PromptCase& c : promptCases) {
        SCOPED_TRACE(c.name);
        CredentialsStandIn dialog;
        CMessageBoxStandIn box;
        if (c.answer != 0)
            dialog.answers.push_back({c.answer, "admin", "new"});
        memcpy(camera->user, "root", 5);
        memcpy(camera->password, "old", 4);
        // The frame is shared by all cases, so both counters and the camera's texts are set afresh
        // each time.
        frame->PasswordPrompts(0) = 2;
        frame->PasswordPrompts(1) = c.counter;
        // The counter is passed by reference, so the frame's own counter is the one updated.
        int32_t result = frame->AskPassword(camera, "auxiliary", frame->PasswordPrompts(1));
        EXPECT_EQ(result, c.result);
        ASSERT_EQ(dialog.calls.size(), c.prompted ? 1u : 0u);
        if (c.prompted) {
            EXPECT_EQ(dialog.calls[0].message, "Please enter the password for the auxiliary camera.");
            EXPECT_EQ(dialog.calls[0].info, c.info);
        }
        ASSERT_EQ(box.Calls().size(), c.failureShown ? 1u : 0u);
        if (c.failureShown) {
            EXPECT_EQ(box.Calls()[0].message, "Authentication for auxiliary camera (127.0.0.9) is failed.");
            EXPECT_EQ(box.Calls()[0].caption, "Connect To Camera");
            EXPECT_EQ(box.Calls()[0].style, wxOK);
        }
        EXPECT_EQ(frame->PasswordPrompts(1), c.auxiliaryAfter);
        EXPECT_EQ(frame->PasswordPrompts(0), c.controllerAfter);
        EXPECT_STREQ(camera->password, c.storedPassword);
        EXPECT_STREQ(camera->user, c.result == 0 ? "admin" : "root");
    }
}

TEST_F(PasswordPrompt, ThreeRefusedEntriesStopTheAskingThenItStartsAfresh)
{
    CredentialsStandIn dialog;
    CMessageBoxStandIn box;
    // Four answers are queued but the loop uses three; the fourth is for the plain prompt after
    // the failure.
    for (int i = 0; i < 4; ++i)
        dialog.answers.push_back({wxID_OK, "root", "wrong"});
    int32_t& counter = frame->PasswordPrompts(0);
    std::vector<int32_t> results;
    // The frame asks again after each refusal until the prompt gives up.
    for (int refusal = 0; refusal < 5; ++refusal) {
        results.push_back(frame->AskPassword(camera, "controller", counter));
        if (results.back() != 0)
            break;
    }
    // Trace: counter 0, 1 and 2 each prompt and return 0, leaving it at 3; the fourth call gives
    // up with -1, shows the box and prompts nobody.
    EXPECT_EQ(results, (std::vector<int32_t>{0, 0, 0, -1}));
    ASSERT_EQ(dialog.calls.size(), 3u);
    EXPECT_EQ(dialog.calls[0].info, "");
    EXPECT_EQ(dialog.calls[1].info, "The password is incorrect.");
    EXPECT_EQ(dialog.calls[2].info, "The password is incorrect.");
    EXPECT_EQ(dialog.calls[0].message, "Please enter the password for the controller camera.");
    ASSERT_EQ(box.Calls().size(), 1u);
    EXPECT_EQ(box.Calls()[0].message, "Authentication for controller camera (127.0.0.9) is failed.");
    // The next refusal starts with a plain prompt.
    EXPECT_EQ(frame->AskPassword(camera, "controller", counter), 0);
    // The failure reset the counter, so this prompt used the fourth queued answer and carried no
    // info line.
    ASSERT_EQ(dialog.calls.size(), 4u);
    EXPECT_EQ(dialog.calls[3].info, "");
}

TEST_F(PasswordPrompt, TheRealDialogStoresWhatWasTyped)
{
    int32_t& counter = frame->PasswordPrompts(1);
    // The dialog is modal: type and press OK from inside its loop.
    wxTheApp->CallAfter([] {
        auto* dialog = dynamic_cast<CDlg_Authentication*>(wxGetActiveWindow());
        for (wxWindow* w : wxTopLevelWindows) {
            if (auto* d = dynamic_cast<CDlg_Authentication*>(w))
                dialog = d;
        }
        ASSERT_NE(dialog, nullptr);
        // Only the password is typed, so the user stays the dialog's default "root"; the non-ASCII
        // password must be stored as its UTF-8 bytes.
        dialog->GetPasswordField()->ChangeValue(wxString::FromUTF8("s\xC3\xA9same"));
        Click(dialog->GetOkButton());
    });
    EXPECT_EQ(frame->AskPassword(camera, "auxiliary", counter), 0);
    EXPECT_STREQ(camera->user, "root");
    EXPECT_STREQ(camera->password, "s\xC3\xA9same");
    // One accepted prompt moved the counter from 0 to 1.
    EXPECT_EQ(counter, 1);
}

}  // namespace
