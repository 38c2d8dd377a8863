// Starts wxWidgets' base layer once per test program (no display needed) and
// turns toolkit assertion failures into test failures.
#include <gtest/gtest.h>

#include <wx/app.h>
#include <wx/init.h>

namespace {

void FailOnWxAssert(const wxString& file, int line, const wxString& func, const wxString& cond,
                    const wxString& msg)
{
    ADD_FAILURE() << "wx assertion " << cond.ToStdString() << " (" << msg.ToStdString() << ") at "
                  << file.ToStdString() << ":" << line << " in " << func.ToStdString();
}

class WxEnvironment : public ::testing::Environment {
public:
    void SetUp() override
    {
        initializer = new wxInitializer();
        ASSERT_TRUE(initializer->IsOk());
        wxSetAssertHandler(FailOnWxAssert);
    }

    void TearDown() override
    {
        delete initializer;
        initializer = nullptr;
    }

private:
    wxInitializer* initializer = nullptr;
};

const ::testing::Environment* const registered = ::testing::AddGlobalTestEnvironment(new WxEnvironment());

}  // namespace
