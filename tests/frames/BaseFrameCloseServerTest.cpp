// Close all against the real network layer: a study opened from the archive test server, closed
// and opened again, comes back from the cache without a request to the server.

#include "tests/frames/FrameServerSupport.h"

#include <QImage>
#include <QWidget>

#include <gtest/gtest.h>

namespace {

using BaseFrameCloseServer = FrameServerShown;

TEST_F(BaseFrameCloseServer, AStudyClosedAndOpenedAgainComesFromTheCacheWithoutARequest)
{
    ASSERT_NO_FATAL_FAILURE(StartArchiveAndFrame());
    ASSERT_NO_FATAL_FAILURE(OpenAndWait(Loaded(kFirstPatient)));
    ASSERT_GE(ImageRequests(), 1u);
    // The open made a workspace for the patient (its clearing of the frames keeps it).
    EXPECT_EQ(app_->GetWorkspaces().WorkspaceCount(), 1);
    EXPECT_EQ(app_->GetWorkspaces().CurrentIndex(), 0);
    const std::size_t logged = server_->RequestLog().size();

    frame_->OnCommand(CBaseFrame::ID_CLOSEALL);
    EXPECT_EQ(frame_->GetCloseAllCount(), 1);
    EXPECT_EQ(ShownPatientID(), "");

    ASSERT_NO_FATAL_FAILURE(OpenAndWait(Loaded(kFirstPatient)));
    vqtest::WaitFor([] { return false; }, std::chrono::milliseconds(300));
    EXPECT_EQ(server_->RequestLog().size(), logged);
    ASSERT_NE(ShownFirstImage(), nullptr);
    EXPECT_GT(ShownFirstImage()->width, 0);
    // The image is drawn: the image frame's picture is not all black.
    const QImage shot = frame_->GetImageFrame()->GetView()->grab().toImage().convertToFormat(QImage::Format_RGB32);
    int lit = 0;
    for (int y = 0; y < shot.height(); y += 2)
        for (int x = 0; x < shot.width(); x += 2)
            lit += qGray(shot.pixel(x, y)) > 40 ? 1 : 0;
    EXPECT_GT(lit, 100);
}

}  // namespace
