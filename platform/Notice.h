#pragma once
// Message boxes that any thread may raise: on the GUI thread a Qt message box is shown; a
// worker asks the GUI thread and blocks until the answer. Tests install an answerer that
// sees every box and gives the answer instead.

#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

class QWidget;

namespace platform {

// Styles, combined with |, as the program's callers write them.
inline constexpr unsigned MB_OK = 0x0000;
inline constexpr unsigned MB_OKCANCEL = 0x0001;
inline constexpr unsigned MB_ABORTRETRYIGNORE = 0x0002;
inline constexpr unsigned MB_YESNOCANCEL = 0x0003;
inline constexpr unsigned MB_YESNO = 0x0004;
inline constexpr unsigned MB_RETRYCANCEL = 0x0005;
inline constexpr unsigned MB_ICONERROR = 0x0010;
inline constexpr unsigned MB_ICONQUESTION = 0x0020;
inline constexpr unsigned MB_ICONWARNING = 0x0030;
inline constexpr unsigned MB_ICONINFORMATION = 0x0040;
inline constexpr unsigned MB_DEFBUTTON1 = 0x0000;
inline constexpr unsigned MB_DEFBUTTON2 = 0x0100;
inline constexpr unsigned MB_DEFBUTTON3 = 0x0200;
inline constexpr unsigned MB_TYPEMASK = 0x000F;
inline constexpr unsigned MB_ICONMASK = 0x00F0;
inline constexpr unsigned MB_DEFMASK = 0x0F00;

// Answers.
inline constexpr int IDOK = 1;
inline constexpr int IDCANCEL = 2;
inline constexpr int IDABORT = 3;
inline constexpr int IDRETRY = 4;
inline constexpr int IDIGNORE = 5;
inline constexpr int IDYES = 6;
inline constexpr int IDNO = 7;

struct NoticeRequest {
    std::string caption;
    std::string text;
    unsigned style = MB_OK;
};

// Shows the box (from any thread) and returns the button pressed. Without a QApplication
// nothing can be shown: the box is logged and its default button is the answer.
int MessageBox(const std::string& text, const std::string& caption, unsigned style = MB_OK);

// Opens the box without waiting for it and returns at once; `done` gets the answer on the GUI
// thread once the box is closed. The box is modal to the window of `parent` only (frame-modal;
// application-modal without a parent). An installed answerer answers it too, on the calling
// thread, and `done` then gets that answer from the GUI thread's event loop. A box whose parent
// is destroyed first answers IDCANCEL. Without a QApplication the box is logged and `done` gets
// the default answer. GUI thread only when `parent` is given.
void MessageBoxAsync(const std::string& text, const std::string& caption, unsigned style, std::function<void(int)> done,
                     QWidget* parent = nullptr);

// The answer of the style's default button (MB_DEFBUTTON2 of MB_YESNO is IDNO; a default
// beyond the last button falls back to the first).
int NoticeDefaultAnswer(unsigned style);

// Replaces the boxes with `answerer` (tests); an empty function restores real boxes.
// The answerer runs on the thread that raised the box, so a box raised by a worker is
// answered even while the GUI thread is busy; it may run on several threads at once.
// Installing and removing is safe from any thread; a box already being answered finishes
// with the answerer it started with.
using NoticeAnswerer = std::function<int(const NoticeRequest&)>;
void SetNoticeAnswerer(NoticeAnswerer answerer);

// For tests: installs itself as the answerer for its lifetime, records every box in the
// order raised and answers from a script, then with each box's default answer. Destroy it
// only after the threads that raise boxes have finished with it.
class ScriptedNoticeAnswerer {
public:
    explicit ScriptedNoticeAnswerer(std::vector<int> answers = {});
    ~ScriptedNoticeAnswerer();
    ScriptedNoticeAnswerer(const ScriptedNoticeAnswerer&) = delete;
    ScriptedNoticeAnswerer& operator=(const ScriptedNoticeAnswerer&) = delete;

    std::vector<NoticeRequest> Requests() const;

private:
    int Answer(const NoticeRequest& request);

    mutable std::mutex mutex_;  // guards answers_ and requests_
    std::deque<int> answers_;
    std::vector<NoticeRequest> requests_;
};

}  // namespace platform
