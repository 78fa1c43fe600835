/*
 * Runs one small modal dialog through scripted answers, real clicks on its buttons, a call from a
 * worker thread and a plain modal run with no script. Where a script is used, the
 * ScriptedDialogAnswerer has to exist before DoModal is called, because DoModal blocks until the
 * dialog ends. Answer queues a script under the template's id, a DoModal of that template takes
 * the next one, and Shown lists the ids that came up. AskDialog notes its handler calls, so order
 * can be checked as well as results.
 */
#include "platform/ui/Dialog.h"

#include "platform/Notice.h"
#include "platform/Window.h"
#include "platform/ui/DataExchange.h"
#include "platform/ui/ModalScript.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QThread>
#include <QTimer>

#include <atomic>
#include <thread>
#include <vector>

using namespace platform;
using namespace platform::ui;

namespace {

using Kind = DialogControlKind;

constexpr int kAsk = 710;
constexpr int IDC_RETRY = 1101;
constexpr int IDC_TEXT = 1102;

DialogTemplate AskTemplate()
{
    return {kAsk,
            160,
            60,
            {{IDC_TEXT, Kind::Edit, 4, 4, 150, 12, ""},
             {IDOK, Kind::Button, 4, 40, 45, 14, "OK", false, false, ControlStyle::DefaultButton},
             {IDCANCEL, Kind::Button, 55, 40, 45, 14, "Cancel"},
             {IDC_RETRY, Kind::Button, 106, 40, 45, 14, "Retry"}},
            "Ask",
            "MS Sans Serif"};
}

// Ends with the id of the third button, as a dialog with a choice of its own does; records
// the order of its life cycle.
class AskDialog : public Dialog {
public:
    explicit AskDialog(QWidget* parent = nullptr) : Dialog(AskTemplate(), parent, {96, {}}) {}
    std::vector<std::string> calls;

protected:
    bool OnInitDialog() override
    {
        calls.push_back("init");
        return Dialog::OnInitDialog();
    }
    void OnOK() override
    {
        // Noted before the base handler runs, so the record stands whatever ending the dialog
        // does.
        calls.push_back("ok");
        Dialog::OnOK();
    }
    void OnCommand(int id) override
    {
        // The value given to EndDialog is what DoModal returns, so this button yields 1101. Any
        // other id arriving here leaves the dialog open.
        if (id == IDC_RETRY)
            EndDialog(IDC_RETRY);
    }
};

}  // namespace

// The expected result is kept apart from the pressed id so that OK and Cancel are pinned to the
// plain numbers 1 and 2, not merely to their own constants.
struct ResultCase {
    const char* name;
    int pressed;
    int result;
};

class DialogResults : public ::testing::TestWithParam<ResultCase> {};

TEST_P(DialogResults, DoModalReturnsOneForOkTwoForCancelOrTheButtonsId)
{
    ScriptedDialogAnswerer dialogs;
    const int pressed = GetParam().pressed;
    bool initialisedFirst = false;
    dialogs.Answer(kAsk, [&](Dialog& dialog) {
        // The downcast holds because this test opens no dialog but an AskDialog. A list of exactly
        // one "init" shows that initialisation ran once, before the script, and that OK had not
        // been handled yet.
        initialisedFirst = static_cast<AskDialog&>(dialog).calls == std::vector<std::string>{"init"};
        dialog.PressButton(pressed);
    });
    AskDialog dialog;
    EXPECT_EQ(dialog.DoModal(), GetParam().result);
    EXPECT_TRUE(initialisedFirst);
    EXPECT_FALSE(dialog.IsOpen());
    EXPECT_EQ(dialogs.Shown(), std::vector<int>{kAsk});
}

INSTANTIATE_TEST_SUITE_P(Buttons, DialogResults,
                         ::testing::Values(ResultCase{"Ok", IDOK, 1}, ResultCase{"Cancel", IDCANCEL, 2},
                                           ResultCase{"OtherButton", IDC_RETRY, IDC_RETRY}),
                         [](const ::testing::TestParamInfo<ResultCase>& info) { return info.param.name; });

TEST(Dialog, ClicksOnTheWidgetsReachTheHandlersAndScriptsRunInTurn)
{
    ScriptedDialogAnswerer dialogs;
    // A real click on the button widgets, the default button by Enter's path (accept).
    dialogs.Answer(kAsk, [](Dialog& dialog) { GetDlgItemAs<QPushButton>(dialog, IDC_RETRY)->click(); });
    dialogs.Answer(kAsk, [](Dialog& dialog) { GetDlgItemAs<QPushButton>(dialog, IDCANCEL)->click(); });
    dialogs.Answer(kAsk, [](Dialog& dialog) { dialog.accept(); });
    // Left open by its script, and without a script: cancelled.
    dialogs.Answer(kAsk, [](Dialog&) {});
    std::vector<int> results;
    // Five dialogs meet four scripts, each script being used up by one dialog, so the fifth run
    // finds none left.
    for (int i = 0; i < 5; ++i) {
        AskDialog dialog;
        results.push_back(dialog.DoModal());
    }
    EXPECT_EQ(results, (std::vector<int>{IDC_RETRY, IDCANCEL, IDOK, IDCANCEL, IDCANCEL}));
    // The dialog that had no script is counted among those shown too.
    EXPECT_EQ(dialogs.Shown().size(), 5u);
}

TEST(Dialog, AWorkersModalDialogRunsOnTheGuiThreadAndTheHookAnswersIt)
{
    ScriptedDialogAnswerer dialogs;
    std::atomic<bool> onGuiThread{false};
    dialogs.Answer(kAsk, [&](Dialog& dialog) {
        onGuiThread = QThread::currentThread() == qApp->thread();
        GetDlgItemAs<QLineEdit>(dialog, IDC_TEXT)->setText(QStringLiteral("from the script"));
        dialog.PressButton(IDC_RETRY);
    });
    std::atomic<int> result{0};
    // Needs no atomic: it is written before done is set and read only after the join.
    std::string text;
    std::atomic<bool> done{false};
    std::thread worker([&] {
        result = RunModalOnGuiThread([&] {
            AskDialog dialog;
            const int r = dialog.DoModal();
            // The edit still holds its text after DoModal has returned, but it goes with the
            // dialog, so it is copied out before the lambda ends.
            text = GetDlgItemAs<QLineEdit>(dialog, IDC_TEXT)->text().toStdString();
            return r;
        });
        done = true;
    });
    // The dialog needs this thread to run, so the wait has to keep serving the worker's request.
    // Joining straight away would leave each thread waiting for the other.
    EXPECT_TRUE(WaitKeepingSentMessages([&] { return done.load(); }, std::chrono::seconds(20)));
    worker.join();
    EXPECT_TRUE(onGuiThread);
    EXPECT_EQ(result, IDC_RETRY);
    EXPECT_EQ(text, "from the script");
}

TEST(Dialog, WithoutTheHookTheDialogIsApplicationModalOverEveryTopLevelWindow)
{
    QWidget frameA;
    QWidget frameB;
    frameA.show();
    frameB.show();
    AskDialog dialog(&frameA);
    QWidget* modal = nullptr;
    Qt::WindowModality modality = Qt::NonModal;
    // DoModal blocks, so the checks are queued beforehand. The zero timer fires once the dialog's
    // own event loop runs, notes the modal state while the dialog is up, and then clicks OK to let
    // DoModal return.
    QTimer::singleShot(0, [&] {
        modal = QApplication::activeModalWidget();
        modality = dialog.windowModality();
        GetDlgItemAs<QPushButton>(dialog, IDOK)->click();
    });
    EXPECT_EQ(dialog.DoModal(), IDOK);
    EXPECT_EQ(modal, &dialog);
    EXPECT_EQ(modality, Qt::ApplicationModal);
    EXPECT_EQ(dialog.calls, (std::vector<std::string>{"init", "ok"}));
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
}
