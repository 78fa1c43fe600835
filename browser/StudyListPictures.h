#pragma once
// The study list's pictures by their resource numbers: the expand and collapse boxes (1010,
// 151), the order, report and key links with their pressed looks (152 to 157), the more-studies
// glyph and its selected look (158, 159) and the 85 x 85 thumbnail placeholders "Archive" (161)
// and "IMAGE" (162). Link pictures are drawn on white, the colour the list leaves transparent.
// Made once and shared; a number without a picture gives a null image.

#include <QImage>

namespace StudyListPictures {

inline constexpr int kExpandBox = 1010;
inline constexpr int kCollapseBox = 151;
inline constexpr int kOrder = 152;
inline constexpr int kOrderPressed = 153;
inline constexpr int kReport = 154;
inline constexpr int kReportPressed = 155;
inline constexpr int kKeyImages = 156;
inline constexpr int kKeyImagesPressed = 157;
inline constexpr int kMoreStudies = 158;
inline constexpr int kMoreStudiesSelected = 159;
inline constexpr int kArchivePlaceholder = 161;
inline constexpr int kImagePlaceholder = 162;

QImage Picture(int id);

}  // namespace StudyListPictures
