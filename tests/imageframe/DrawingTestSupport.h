/*
 * Sets up a frame for drawing tests and drives it with synthetic mouse events. SetUp loads the
 * test image, shows it, and keeps pointers to the window, cell and image that the helpers use. A
 * test turns image pixels into client points with At, passes them to the gesture helpers, which
 * all end in Send, and then inspects the marks through Holder and Item. Marks can also be put in
 * directly with AddLine, and AllFinite checks the stored geometry afterwards. Derived fixtures can
 * raise the number of images through Copies.
 */
#pragma once
// A frame showing MR_small.dcm in annotation edit mode, its one cell the annotation target, and
// mouse input sent to the frame's view as Qt events (points given in image pixels of the cell).

#include "tests/imageframe/ImageFrameTestSupport.h"

#include "imaging/AImage.h"
#include "imaging/GraphItem.h"
#include "imaging/MarkHolder.h"

#include <QMouseEvent>

#include <cmath>
#include <cstdlib>
#include <string>

namespace vqdraw {

class DrawingFixture : public vqframe::FrameFixture {
protected:
    // Skips the test when the data is absent. GoogleTest still calls TearDown then, with the
    // pointers below still null.
    void SetUp() override
    {
        vqframe::FrameFixture::SetUp();
        if (!vqtest::HaveTestData())
            GTEST_SKIP() << "no test data";
        files_ = std::make_unique<vqframe::FileTree>();
        APatient* patient = nullptr;
        // The last patient returned is the one shown, so Copies() must be at least 1.
        for (int i = 0; i < Copies(); ++i) {
            patient = files_->Add(vqtest::TestDataDir() / "MR_small.dcm");
            ASSERT_NE(patient, nullptr);
            // Each copy its own object of the series.
            auto& images = patient->studies.front()->series.front()->images;
            // The first copy keeps its UID, the second gets ".1" appended, the third ".2". Without
            // this the copies would share one UID.
            if (i > 0)
                images.back()->ImageSopUID += "." + std::to_string(i);
        }
        frame->ResetImageData();
        AViewer* viewer = frame->RefreshAcivePatient(patient, patient->studies.front().get(), nullptr, false, false);
        ASSERT_NE(viewer, nullptr);
        frame->RenderActivePatient("");
        vqframe::Pump();
        // Borrowed pointers: the viewer owns the window and the window owns the cell.
        window = viewer->windows.front().get();
        cell = window->cells.front().get();
        image = cell->GetImage();
        ASSERT_NE(image, nullptr);
        // Holder() dereferences this pointer without a check, so setup stops here if there is
        // none.
        ASSERT_NE(image->GetCurrentMarkHolder(), nullptr);
        // Tests start in select mode with the cell as target; a test of a drawing tool has to
        // choose that tool first.
        frame->annotationEditMode = true;
        frame->SetAnnotationTarget(cell);
        frame->OnSelectMode();
    }
    void TearDown() override
    {
        // The frame goes before the file tree, because it still refers to the patient and study
        // that were added through the tree.
        frame.reset();
        files_.reset();
        vqframe::FrameFixture::TearDown();
    }

    // How many images the series shows (each a copy of the file).
    virtual int Copies() const { return 1; }

    // Looked up at each call, since an undo step makes another holder current. Don't keep the
    // reference across such a step.
    CMarkHolder& Holder() const { return *image->GetCurrentMarkHolder(); }
    int Items() const { return Holder().CountItems(false); }
    GraphItem* Item(int index) const { return Holder().GetItem(index); }
    QWidget* View() const { return frame->GetView(); }

    // The frame client point of an image pixel.
    QPoint At(int x, int y) const
    {
        QPoint screen;
        cell->ImagePixelToScreen(x, y, screen);
        return screen;
    }
    void Send(QEvent::Type type, QPoint client, Qt::MouseButton button, Qt::MouseButtons buttons,
              Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        // Points arrive relative to the frame and the event needs them relative to the view. With
        // the view at (0, 30), client point (100, 80) becomes (100, 50).
        const QPointF local = client - View()->pos();
        QMouseEvent event(type, local, View()->mapToGlobal(local), button, buttons, modifiers);
        // Delivered synchronously: the handlers have run when this returns, so a test can check
        // the result at once.
        QCoreApplication::sendEvent(View(), &event);
    }
    void Press(QPoint p, Qt::KeyboardModifiers m = Qt::NoModifier)
    {
        // A move without a button comes first, so the view knows the pointer position before the
        // press, as with a real mouse.
        Send(QEvent::MouseMove, p, Qt::NoButton, Qt::NoButton, m);
        Send(QEvent::MouseButtonPress, p, Qt::LeftButton, Qt::LeftButton, m);
    }
    void Release(QPoint p, Qt::KeyboardModifiers m = Qt::NoModifier)
    {
        // Qt names the released button as the cause but no longer counts it among the buttons
        // held.
        Send(QEvent::MouseButtonRelease, p, Qt::LeftButton, Qt::NoButton, m);
    }
    void Move(QPoint p, bool leftDown, Qt::KeyboardModifiers m = Qt::NoModifier)
    {
        Send(QEvent::MouseMove, p, Qt::NoButton, leftDown ? Qt::LeftButton : Qt::NoButton, m);
    }
    void Click(QPoint p)
    {
        Press(p);
        Release(p);
    }
    // Press, move in steps to the end with the button held, release.
    void Drag(QPoint from, QPoint to, Qt::KeyboardModifiers m = Qt::NoModifier, bool release = true)
    {
        // Four equal steps: from (0, 0) to (40, 20) the moves go to (10, 5), (20, 10), (30, 15)
        // and (40, 20). Multiplying before dividing makes the last one land exactly on the end
        // point.
        Press(from, m);
        for (int i = 1; i <= 4; ++i)
            Move(from + (to - from) * i / 4, true, m);
        // Without the release the drag stays in progress for a test to inspect, and the caller has
        // to send Release itself.
        if (release)
            Release(to, m);
    }
    void DoubleClick(QPoint p)
    {
        // Qt's own order for a double click: the second press arrives as a MouseButtonDblClick
        // instead of another press.
        Press(p);
        Release(p);
        Send(QEvent::MouseButtonDblClick, p, Qt::LeftButton, Qt::LeftButton);
        Release(p);
    }
    void RightClick(QPoint p)
    {
        Send(QEvent::MouseButtonPress, p, Qt::RightButton, Qt::RightButton);
        Send(QEvent::MouseButtonRelease, p, Qt::RightButton, Qt::NoButton);
    }

    // Every stored coordinate and value of every mark is finite and within reach of the image.
    static bool AllFinite(const CMarkHolder& holder)
    {
        // Rejects NaN, infinity and magnitudes of a million or more.
        const auto ok = [](double v) { return std::isfinite(v) && std::fabs(v) < 1e6; };
        // Text boxes are optional, so a missing one passes.
        const auto box = [&](const GraphTextBox* b) {
            return b == nullptr || (ok(b->value) && ok(b->left) && ok(b->top) && ok(b->right) && ok(b->bottom));
        };
        const auto line = [&](const GraphPolyline* l) {
            if (l == nullptr)
                return true;
            for (const auto& n : l->nodes)
                if (!ok(n->x) || !ok(n->y) || !box(n->lengthBox.get()) || !box(n->angleBox.get()))
                    return false;
            return true;
        };
        // Empty slots and marks without a payload have nothing to check.
        for (const auto& item : holder.items) {
            if (!item || !item->payload)
                continue;
            // A null result means the mark is of another type and passes here. A type without a
            // branch in this loop goes unchecked, so a new one needs its own.
            if (!line(item->Payload<GraphPolyline>()))
                return false;
            if (const auto* p = item->Payload<GraphPerpendicular>())
                if (!ok(p->startX) || !ok(p->startY) || !ok(p->endX) || !ok(p->endY) || !ok(p->direction) ||
                    !box(p->labelBox.get()))
                    return false;
            if (const auto* c = item->Payload<GraphCrossLines>())
                if (!line(c->firstLine.get()) || !line(c->secondLine.get()) || !box(c->crossingBox.get()))
                    return false;
            if (const auto* r = item->Payload<GraphRectangle>())
                if (!ok(r->left) || !ok(r->top) || !ok(r->right) || !ok(r->bottom))
                    return false;
            if (const auto* t = item->Payload<GraphLabel>())
                if (!ok(t->x) || !ok(t->y) || !ok(t->left) || !ok(t->right) || !ok(t->fontHeight))
                    return false;
        }
        return true;
    }

    // A user polyline put straight into the current holder, selected.
    GraphItem* AddLine(std::initializer_list<QPoint> points)
    {
        std::vector<float> xy;
        for (QPoint p : points) {
            xy.push_back(static_cast<float>(p.x()));
            xy.push_back(static_cast<float>(p.y()));
        }
        // The coordinates are flattened to x, y pairs, but the count is of points: (10, 20) and
        // (30, 40) give four floats and a count of 2.
        GraphItem* item = Holder().AddPolylineItem(xy.data(), static_cast<int>(points.size()), false,
                                                   &frame->lengthFont, &frame->angleFont);
        item->userFlag = 1;
        // No undo step is pushed and nothing is redrawn here; a test that depends on either must
        // do it itself.
        Holder().SelectItemByPointer(item);
        return item;
    }

    AWindow* window = nullptr;
    AImagearea* cell = nullptr;
    AImage* image = nullptr;
    // Held by pointer so that TearDown can release it at a fixed point, after the frame.
    std::unique_ptr<vqframe::FileTree> files_;
};

}  // namespace vqdraw
