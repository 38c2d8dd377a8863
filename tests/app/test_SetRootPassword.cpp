// The set-root-password dialog on the display: the character rule against
// glibc's own regular expressions, the order of the input checks, and the
// password creation against camsim.
#include "GuiTest.h"

#include "CamSimProcess.h"
#include "CameraTestSupport.h"
#include "CorvelWrapper.h"
#include "Dlg_SetRootPassword.h"
#include "XrcLayout.h"

#include <gtest/gtest.h>

#include <wx/app.h>
#include <wx/button.h>
#include <wx/textctrl.h>

#include <regex.h>

#include <functional>
#include <memory>
#include <string>

namespace {

// The rule as POSIX states it, with glibc doing the matching.
bool OracleValid(const std::string& text)
{
    // Empty text passes the character rule here; the dialog refuses an empty password through a
    // separate check, as the order test below shows.
    if (text.empty())
        return true;
    // The bracket range %-. in the pattern below also spans & ' ( ) * + ,, so this search rejects
    // those first; [ ] = # are listed with them.
    if (text.find_first_of("[]=#&*+(,)'") != std::string::npos)
        return false;
    regex_t rule;
    // The pattern is compiled on every call with extended syntax, and a compile failure counts the
    // text as invalid, not valid.
    if (regcomp(&rule, "[A-Za-z0-9!$%-.@^_~]+", REG_EXTENDED) != 0)
        return false;
    regmatch_t match;
    // Only a match that starts at 0 and ends at the text's length shows that every character is
    // allowed: for "a b" the leftmost match is "a", rm_eo is 1 rather than 3, so the text fails.
    bool whole = regexec(&rule, text.c_str(), 1, &match, 0) == 0 && match.rm_so == 0 &&
                 static_cast<size_t>(match.rm_eo) == text.size();
    // Freed before returning, so each call leaves no compiled pattern behind.
    regfree(&rule);
    return whole;
}

// Sends a button event carrying the button's id and object and handles it at once, so the dialog's
// OK handler has already run when Click returns.
void Click(wxDialog* dialog, const char* name)
{
    wxButton* button = FindControl<wxButton>(dialog, name);
    wxCommandEvent click(wxEVT_BUTTON, button->GetId());
    click.SetEventObject(button);
    button->ProcessWindowEvent(click);
}

void Type(wxDialog* dialog, const char* name, const wxString& text)
{
    // ChangeValue sets the text without a text-change event; the value is read only when OK is
    // handled.
    FindControl<wxTextCtrl>(dialog, name)->ChangeValue(text);
}

// Runs the dialog modally and does `steps` inside its loop; cancelled
// afterwards unless the steps ended it.
int RunDialog(CDlg_SetRootPassword& dialog, const std::function<void()>& steps)
{
    // The steps are queued to run once ShowModal has entered its loop. The dialog captured by
    // reference outlives the call, because ShowModal returns only after the loop ends. If a step
    // ended the dialog itself, IsModal is false and that step's return code stands.
    wxTheApp->CallAfter([&dialog, steps] {
        steps();
        if (dialog.IsModal())
            dialog.EndModal(wxID_CANCEL);
    });
    // Returns the code given to EndModal: wxID_CANCEL from the queued call, or whatever the dialog
    // chose for itself.
    return dialog.ShowModal();
}

wxString Info(CDlg_SetRootPassword& dialog)
{
    // A hidden info label reads as an empty string, so a message left behind in a hidden label
    // does not count.
    return dialog.GetInfoText()->IsShown() ? dialog.GetInfoText()->GetLabel() : wxString();
}

// The expected messages are built from UTF-8 bytes because they contain non-ASCII punctuation.
const wxString kRuleMessage = wxString::FromUTF8(
    "Please use only A-Z, a-z, 0-9 and ! $ % - . @ ^ _ ~ for \xE2\x80\x9CPassword\xE2\x80\x9D.");
const wxString kMismatch = wxString::FromUTF8("The passwords don\xE2\x80\x99t match.");

class RootPassword : public testing::Test {
protected:
    // The dialog layouts are loaded before each test because the dialog is built from them;
    // TearDown frees the camera entry before dropping the layout.
    void SetUp() override { layout = std::make_unique<CXrcFile>("XRC_AccountRelated.xrc"); }
    void TearDown() override
    {
        FreeCameraEntry(camera);
        layout.reset();
    }
    void StartCamera(const std::string& settings)
    {
        // The settings are appended to the single aux camera description, so each one must begin
        // with a comma.
        sim = std::make_unique<CamSimProcess>(
            std::vector<std::string>{"role=auxiliary,name=aux,https_port=-1" + settings});
        ASSERT_TRUE(sim->ok());
        // The entry starts with an empty user and password; the tests read the password back to
        // see whether the dialog stored one.
        camera = MakeEntry(sim->Camera("aux").ip, sim->Camera("aux").http, "", "");
    }
    // OK with both fields, then waits for the creation to end.
    void Submit(CDlg_SetRootPassword& dialog, const wxString& password)
    {
        Type(&dialog, "rcTextCtrl_Password", password);
        Type(&dialog, "rcTextCtrl_ConfirmPassword", password);
        Click(&dialog, "rcButton_OK");
        // OK only starts the creation, and the progress pointer going back to null marks its end;
        // a false result from the wait is reported as a creation that did not end.
        EXPECT_TRUE(PumpUntil([&] { return dialog.GetProgress() == nullptr; })) << "the creation did not end";
    }
    // Counts the lines of the simulated camera's log, used here as the number of requests that
    // reached it.
    int Logins() { return static_cast<int>(sim->Lines("aux.log").size()); }

    std::unique_ptr<CXrcFile> layout;
    std::unique_ptr<CamSimProcess> sim;
    CameraEntry* camera = nullptr;
};

}  // namespace

TEST(PasswordText, AgreesWithGlibc)
{
    const char* const texts[] = {
        "",   "Ab1!$%-.@^_~", "root", "a b", "tab\there", "x[", "x]", "x=", "x#",  "x&", "x*",
        "x+", "x(",           "x,",   "x)",  "x'",        "\"", "/",  ":",  ";",   "<",  ">",
        "?",  "\\",           "`",    "{",   "|",         "}",  "-",  "%",  "~~~~"};
    for (const char* t : texts)
        EXPECT_EQ(IsValidPasswordText(wxString::FromUTF8(t)), OracleValid(t)) << t;
    // Every single ASCII character, the oracle deciding.
    for (int c = 1; c < 128; ++c) {
        // Starts at 1, because a NUL would end the C string that the oracle's regex reads.
        std::string t(1, static_cast<char>(c));
        EXPECT_EQ(IsValidPasswordText(wxString(t)), OracleValid(t)) << c;
    }
    EXPECT_TRUE(IsValidPasswordText("Ab1!$%-.@^_~"));
    // Each forbidden character placed after valid text must still fail, so the rule has to check
    // every character, not just the first.
    for (const char* bad : {"[", "]", "=", "#", "&", "*", "+", "(", ",", ")", "'", " ", "\t"})
        EXPECT_FALSE(IsValidPasswordText(wxString("ok") + bad)) << bad;
    // A non-ASCII letter is rejected even though it is a letter.
    EXPECT_FALSE(IsValidPasswordText(wxString::FromUTF8("caf\xC3\xA9")));
}

TEST_F(RootPassword, TheUserFieldIsRootAndReadOnly)
{
    StartCamera(",user=root:");
    CDlg_SetRootPassword dialog(*camera);
    auto* user = FindControl<wxTextCtrl>(&dialog, "rcTextCtrl_Username");
    EXPECT_EQ(user->GetValue(), "root");
    // The user is fixed to root and can't be edited; both password fields hide their input, and OK
    // is the default button.
    EXPECT_FALSE(user->IsEditable());
    EXPECT_TRUE(FindControl<wxTextCtrl>(&dialog, "rcTextCtrl_Password")->HasFlag(wxTE_PASSWORD));
    EXPECT_TRUE(FindControl<wxTextCtrl>(&dialog, "rcTextCtrl_ConfirmPassword")->HasFlag(wxTE_PASSWORD));
    EXPECT_EQ(dialog.GetDefaultItem(), dialog.FindWindow("rcButton_OK"));
    EXPECT_FALSE(dialog.GetInfoText()->IsShown());
}

TEST_F(RootPassword, ChecksInOrderAndNothingReachesTheCamera)
{
    StartCamera(",user=root:");
    CDlg_SetRootPassword dialog(*camera);
    struct Row {
        const char* password;
        const char* confirmation;
        wxString info;
    } rows[] = {
        {"a&b", "different", kRuleMessage},  // the character rule comes first
        {"abc", "", kMismatch},
        {"abc", "abd", kMismatch},
        {"", "", "Please enter a password for the camera."},  // the camera must get one
        {"", "x", kMismatch},
    };
    std::vector<wxString> infos;
    std::vector<bool> open;
    // All rows run inside one modal loop, so each OK must leave the dialog open for the next row.
    int result = RunDialog(dialog, [&] {
        for (const Row& r : rows) {
            Type(&dialog, "rcTextCtrl_Password", r.password);
            Type(&dialog, "rcTextCtrl_ConfirmPassword", r.confirmation);
            Click(&dialog, "rcButton_OK");
            infos.push_back(Info(dialog));
            // Open means still modal with no progress dialog, so no creation was started.
            open.push_back(dialog.IsModal() && dialog.GetProgress() == nullptr);
        }
    });
    EXPECT_EQ(result, wxID_CANCEL);
    ASSERT_EQ(infos.size(), std::size(rows));
    for (size_t i = 0; i < infos.size(); ++i) {
        EXPECT_EQ(infos[i], rows[i].info) << i;
        EXPECT_TRUE(open[i]) << i;
    }
    // No row reached the camera, and nothing was stored in the entry.
    EXPECT_EQ(Logins(), 0);
    EXPECT_STREQ(camera->password, "");
}

TEST_F(RootPassword, SetOnTheCameraAndStoredInTheEntry)
{
    StartCamera(",user=root:");
    CDlg_SetRootPassword dialog(*camera);
    bool disabled = false;
    int result = RunDialog(dialog, [&] {
        Type(&dialog, "rcTextCtrl_Password", "p%!~x");
        Type(&dialog, "rcTextCtrl_ConfirmPassword", "p%!~x");
        Click(&dialog, "rcButton_OK");
        // The progress dialog holds the dialog until the result comes.
        disabled = dialog.GetProgress() != nullptr && !dialog.IsEnabled();
        // Waits for the dialog to end itself after the creation succeeds, so the queued cancel
        // does not apply.
        PumpUntil([&] { return !dialog.IsModal(); });
    });
    EXPECT_TRUE(disabled);
    EXPECT_EQ(result, wxID_OK);
    EXPECT_STREQ(camera->user, "root");
    EXPECT_STREQ(camera->password, "p%!~x");
    // Exactly one setparam request with the password parameter, so OK sent the password once.
    EXPECT_EQ(sim->CountRequests("aux", "/cgi-bin/admin/setparam.cgi?security_user_i0_pass="), 1);
    // The camera took exactly what was typed: the entry logs in now.
    CCorvelWrapper login;
    EXPECT_GE(login.OpenDevice(MakeConnectProps(*camera, nullptr, 60000, true)), 0);
}

TEST_F(RootPassword, FailuresStayInTheDialogAndOkTriesAgain)
{
    struct Row {
        const char* settings;
        wxString info;
    } rows[] = {
        {",user=root:secret", "Create password failed (80090009)."},
        {",user=root:,fault=/cgi-bin/admin/setparam.cgi:401",
         "Create password failed (80070082).\n401 Unauthorized"},
    };
    // Each row starts its own simulator, which replaces the previous one, and builds a fresh
    // dialog.
    for (const Row& r : rows) {
        StartCamera(r.settings);
        CDlg_SetRootPassword dialog(*camera);
        std::vector<wxString> infos;
        std::vector<int> requests;
        bool open = false;
        int result = RunDialog(dialog, [&] {
            // Two OKs in a row: after a failure the dialog must accept OK again and start a new
            // creation.
            for (int attempt = 0; attempt < 2; ++attempt) {
                Submit(dialog, "secret2");
                infos.push_back(Info(dialog));
                requests.push_back(Logins());
            }
            // Still modal and enabled after two failures, so the progress dialog released it each
            // time.
            open = dialog.IsModal() && dialog.IsEnabled();
        });
        EXPECT_EQ(result, wxID_CANCEL) << r.settings;
        EXPECT_TRUE(open) << r.settings;
        ASSERT_EQ(infos.size(), 2u);
        EXPECT_EQ(infos[0], r.info) << r.settings;
        EXPECT_EQ(infos[1], r.info) << r.settings;
        // The second OK started a creation of its own.
        EXPECT_GT(requests[1], requests[0]) << r.settings;
        EXPECT_STREQ(camera->password, "") << r.settings;
        // Nulled after freeing so TearDown does not free this entry a second time.
        FreeCameraEntry(camera);
        camera = nullptr;
    }
}

TEST_F(RootPassword, AnUnreachableCameraShowsTheOpenFailure)
{
    // No simulator here: the entry points at port 1 on the loopback address.
    camera = MakeEntry("127.0.0.1", 1, "", "");
    CDlg_SetRootPassword dialog(*camera);
    wxString info;
    RunDialog(dialog, [&] {
        Submit(dialog, "secret");
        info = Info(dialog);
    });
    // The code has the same prefix as the failure rows but differs from the code for a camera that
    // already has a password.
    EXPECT_TRUE(info.StartsWith("Create password failed (8009")) << info;
    EXPECT_FALSE(info.StartsWith("Create password failed (80090009)")) << info;
}
