/*
 * Checks message boxes in two ways: real QMessageBox widgets, which a timer or the test itself
 * inspects and clicks, and a ScriptedNoticeAnswerer that answers without a widget. MessageBox
 * blocks until it has an answer and is called on the GUI thread and from workers, while
 * MessageBoxAsync must return first and hand the answer to a callback. In the blocking tests with
 * a real box, a BoxCloser has to exist before the call, because nothing else would press a button.
 */
#include "platform/Notice.h"
#include "platform/Window.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QEventLoop>
#include <QMessageBox>
#include <QPushButton>
#include <QThread>
#include <QTimer>

#include <atomic>
#include <set>
#include <thread>
#include <vector>

using namespace platform;

namespace {

// What a real box looked like when it came up.
struct SeenBox {
    QString caption;
    QString text;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    QMessageBox::StandardButtons buttons;
    QMessageBox::StandardButton defaultButton = QMessageBox::NoButton;
    bool onGuiThread = false;
};

// Watches for the modal box from inside its event loop, records it and presses `press`
// (or the default button when `press` is NoButton).
class BoxCloser {
public:
    explicit BoxCloser(QMessageBox::StandardButton pressButton = QMessageBox::NoButton) : press(pressButton)
    {
        // The lambda captures this with no context object. That holds because timer_ is a member:
        // its connection ends with the closer, so no poll reaches a destroyed one.
        QObject::connect(&timer_, &QTimer::timeout, [this] { Poll(); });
        // An interval of 0 fires on each pass of whichever event loop runs on this thread, so
        // polling goes on inside the nested loop that a modal box opens.
        timer_.start(0);
    }
    QMessageBox::StandardButton press;
    // Counts over the closer's whole life, so a second box brings it to 2, while seen holds just
    // the latest box.
    int closed = 0;
    SeenBox seen;

private:
    void Poll()
    {
        // Gives null both when no modal widget is up and when it is some other kind of widget. The
        // poll then returns and the next timeout tries again.
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (box == nullptr || !box->isVisible())
            return;
        // The box is recorded before the click, since the click ends it and its fields may be gone
        // afterwards.
        seen.caption = box->windowTitle();
        seen.text = box->text();
        seen.icon = box->icon();
        seen.buttons = box->standardButtons();
        seen.defaultButton = box->defaultButton() ? box->standardButton(box->defaultButton()) : QMessageBox::NoButton;
        seen.onGuiThread = QThread::currentThread() == qApp->thread();
        ++closed;
        QAbstractButton* target = press == QMessageBox::NoButton ? box->defaultButton() : box->button(press);
        ASSERT_NE(target, nullptr);
        target->click();
    }

    QTimer timer_;
};

}  // namespace

TEST(Notice, RealBoxOnGuiThreadShowsIconButtonsAndDefaultOfTheStyle)
{
    using SB = QMessageBox;
    struct Case {
        unsigned style;
        QMessageBox::Icon icon;
        QMessageBox::StandardButtons buttons;
        QMessageBox::StandardButton defaultButton;
        int answer;  // pressing the default button
    };
    // The closer presses the default button in these rows, so answer is the id of defaultButton.
    // For MB_OKCANCEL with MB_DEFBUTTON2 the second button is Cancel, which gives IDCANCEL.
    const Case cases[] = {
        {MB_OK, SB::NoIcon, SB::Ok, SB::Ok, IDOK},
        {MB_OK | MB_ICONERROR, SB::Critical, SB::Ok, SB::Ok, IDOK},
        {MB_OKCANCEL | MB_ICONINFORMATION | MB_DEFBUTTON2, SB::Information, SB::Ok | SB::Cancel, SB::Cancel, IDCANCEL},
        {MB_ABORTRETRYIGNORE | MB_ICONWARNING | MB_DEFBUTTON3, SB::Warning, SB::Abort | SB::Retry | SB::Ignore,
         SB::Ignore, IDIGNORE},
        {MB_YESNOCANCEL | MB_ICONQUESTION, SB::Question, SB::Yes | SB::No | SB::Cancel, SB::Yes, IDYES},
        {MB_YESNO | MB_DEFBUTTON2, SB::NoIcon, SB::Yes | SB::No, SB::No, IDNO},
        {MB_RETRYCANCEL | MB_ICONWARNING, SB::Warning, SB::Retry | SB::Cancel, SB::Retry, IDRETRY},
        // A default beyond the last button falls back to the first.
        {MB_YESNO | MB_DEFBUTTON3, SB::NoIcon, SB::Yes | SB::No, SB::Yes, IDYES},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.style);
        // A new closer for each row starts closed at 0, so exactly one box must have come up for
        // this call.
        BoxCloser closer;
        const int answer = MessageBox("Disk full\nsecond line", "INI File Error", c.style);
        ASSERT_EQ(closer.closed, 1);
        EXPECT_EQ(answer, c.answer);
        // The computed default has to agree with what pressing the real default button returns.
        EXPECT_EQ(NoticeDefaultAnswer(c.style), c.answer);
        EXPECT_EQ(closer.seen.caption, "INI File Error");
        EXPECT_EQ(closer.seen.text, "Disk full\nsecond line");
        EXPECT_EQ(closer.seen.icon, c.icon);
        EXPECT_EQ(closer.seen.buttons, c.buttons);
        EXPECT_EQ(closer.seen.defaultButton, c.defaultButton);
    }
}

TEST(Notice, WorkerBoxIsShownByTheGuiThreadAndTheWorkerGetsTheAnswer)
{
    // The style below makes No the default, so IDYES can only come from the button pressed here.
    BoxCloser closer(QMessageBox::Yes);
    QEventLoop loop;
    std::atomic<int> answer{0};
    std::thread worker([&] {
        answer = MessageBox("Delete the study?", "Warning", MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2);
        // By name: nothing made on this thread passes through Qt's queue, which the thread
        // checker cannot see into.
        QMetaObject::invokeMethod(&loop, "quit", Qt::QueuedConnection);
    });
    // This loop dispatches the worker's box as well as the queued quit. The quit is posted after
    // the box is answered, and would be kept for the loop even if it arrived before exec.
    loop.exec();
    worker.join();
    EXPECT_EQ(answer.load(), IDYES);
    ASSERT_EQ(closer.closed, 1);
    EXPECT_TRUE(closer.seen.onGuiThread);
    EXPECT_EQ(closer.seen.caption, "Warning");
    EXPECT_EQ(closer.seen.buttons, QMessageBox::Yes | QMessageBox::No);

    // A GUI thread that waits for the worker (without its event loop) still shows the box.
    closer.press = QMessageBox::Cancel;
    Event workerDone(true);
    std::thread second([&] {
        answer = MessageBox("Second", "Information", MB_OKCANCEL | MB_DEFBUTTON2);
        workerDone.Set();
    });
    // The worker sets the event after its box is answered, so a wait that let no box through would
    // run out after 60 seconds and fail here.
    EXPECT_TRUE(WaitKeepingSentMessages(workerDone, std::chrono::seconds(60)));
    second.join();
    EXPECT_EQ(closer.closed, 2);
    EXPECT_EQ(answer.load(), IDCANCEL);
    EXPECT_EQ(closer.seen.caption, "Information");
}

TEST(Notice, ScriptedAnswererRecordsBoxesFromEveryThreadWithoutTheGuiThread)
{
    constexpr int kWorkers = 6;
    // Sized beforehand, so each worker writes its own element and the vector never grows while
    // threads use it.
    std::vector<int> workerAnswers(kWorkers);
    std::vector<NoticeRequest> seen;
    {
        // The script is used in order. Both answers differ from the defaults of their boxes, which
        // are Yes and Cancel, so they must come from the script.
        ScriptedNoticeAnswerer answerer({IDNO, IDRETRY});
        EXPECT_EQ(MessageBox("Log-in failed", "Login Error", MB_YESNO), IDNO);
        EXPECT_EQ(MessageBox("Retry?", "Warning", MB_RETRYCANCEL | MB_DEFBUTTON2), IDRETRY);
        // The script is used up: the default answer. The GUI thread blocks in join meanwhile,
        // so these are answered on the workers themselves.
        std::vector<std::thread> workers;
        for (int i = 0; i < kWorkers; ++i)
            workers.emplace_back([&, i] {
                workerAnswers[i] = MessageBox("worker " + std::to_string(i), "Information",
                                              MB_OKCANCEL | MB_DEFBUTTON2 | MB_ICONINFORMATION);
            });
        for (auto& t : workers)
            t.join();
        // Copied while the answerer still exists, as it is removed at the end of this block.
        seen = answerer.Requests();
    }
    ASSERT_EQ(seen.size(), 2u + kWorkers);
    EXPECT_EQ(seen[0].caption, "Login Error");
    EXPECT_EQ(seen[0].text, "Log-in failed");
    EXPECT_EQ(seen[0].style, MB_YESNO);
    EXPECT_EQ(seen[1].caption, "Warning");
    // The workers finish in no fixed order, so their texts go into a set. Six different texts in
    // six records mean that none was lost or recorded twice.
    std::set<std::string> texts;
    for (std::size_t i = 2; i < seen.size(); ++i) {
        EXPECT_EQ(seen[i].caption, "Information");
        EXPECT_EQ(seen[i].style, MB_OKCANCEL | MB_DEFBUTTON2 | MB_ICONINFORMATION);
        texts.insert(seen[i].text);
    }
    EXPECT_EQ(texts.size(), static_cast<std::size_t>(kWorkers));
    for (int a : workerAnswers)
        EXPECT_EQ(a, IDCANCEL);

    // Removed again: a real box comes up.
    BoxCloser closer;
    EXPECT_EQ(MessageBox("after", "Information"), IDOK);
    EXPECT_EQ(closer.closed, 1);
}

TEST(NoticeAsync, TheScriptedAnswerReachesTheCallbackAfterTheCallReturned)
{
    ScriptedNoticeAnswerer answerer({IDNO});
    std::vector<int> answers;
    MessageBoxAsync("Close the study?", "Question", MB_YESNO | MB_ICONQUESTION,
                    [&answers](int answer) { answers.push_back(answer); });
    // Returned at once: the answer comes through the event loop.
    EXPECT_TRUE(answers.empty());
    // Runs the posted callback on this thread. The callbacks hold answers by reference, so the
    // vector has to live until they have run.
    ProcessPostedMessages();
    EXPECT_EQ(answers, std::vector<int>{IDNO});
    ASSERT_EQ(answerer.Requests().size(), 1u);
    EXPECT_EQ(answerer.Requests()[0].text, "Close the study?");

    // A worker's box too; then the default answer when the script is used up.
    std::thread worker([&answers] {
        MessageBoxAsync("From a worker", "Information", MB_OKCANCEL | MB_DEFBUTTON2,
                        [&answers](int answer) { answers.push_back(answer); });
    });
    // Joining before the events are processed keeps two threads from touching answers at the same
    // time.
    worker.join();
    ProcessPostedMessages();
    EXPECT_EQ(answers, (std::vector<int>{IDNO, IDCANCEL}));
}

TEST(NoticeAsync, ARealBoxIsModalToItsFrameOnlyAndAnswersWhenClosed)
{
    QWidget frame;
    QWidget otherFrame;
    frame.show();
    otherFrame.show();
    std::vector<int> answers;
    MessageBoxAsync(
        "Save the marks?", "Question", MB_YESNOCANCEL, [&answers](int answer) { answers.push_back(answer); }, &frame);
    EXPECT_TRUE(answers.empty());
    // Finding the box among the frame's children shows that the frame owns it, which the last part
    // of this test relies on.
    QMessageBox* box = frame.findChild<QMessageBox*>();
    ASSERT_NE(box, nullptr);
    EXPECT_TRUE(box->isVisible());
    EXPECT_EQ(box->windowModality(), Qt::WindowModal);
    EXPECT_EQ(box->text(), QStringLiteral("Save the marks?"));
    box->button(QMessageBox::No)->click();
    QCoreApplication::processEvents();
    EXPECT_EQ(answers, std::vector<int>{IDNO});

    // A box whose frame goes first answers Cancel.
    {
        QWidget closing;
        closing.show();
        MessageBoxAsync(
            "Gone", "Question", MB_YESNO, [&answers](int answer) { answers.push_back(answer); }, &closing);
    }
    // The block's end destroys the frame and its child box with no button pressed. The answer is
    // Cancel although a Yes/No box has no such button, and it is expected without any further
    // event processing.
    EXPECT_EQ(answers, (std::vector<int>{IDNO, IDCANCEL}));
}
