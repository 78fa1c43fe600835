#pragma once
// The forms in which the archive sends an object: as stored, JPEG lossless, lossy JPEG in three
// qualities (JPEG-LS near-lossless above 12 bits), and a small JPEG thumbnail.

#include <filesystem>
#include <memory>
#include <string>

namespace vqserver {

enum class Variant { Stored, Lossless, LossyHigh, LossyMedium, LossyLow };

// The variant a request asks for with its ImageType ("dcm", "lossless", "lossy") and
// ImageQuality ("High", "Medium", "Low"); anything unknown is the stored form.
Variant VariantOf(const std::string& imageType, const std::string& imageQuality);

// The suffix that names a variant after the object name: "", ".lossless", ".lossyHigh", ...
std::string VariantSuffix(Variant variant);

// The bytes of the file in that variant, made with DCMTK's encoders; the stored bytes when the
// object cannot be transcoded. workFolder takes the temporary files.
std::string MakeVariant(const std::filesystem::path& file, Variant variant, const std::filesystem::path& workFolder);

// MakeVariant, made once per file and variant in this process and kept.
std::shared_ptr<const std::string> SharedVariant(const std::filesystem::path& file, Variant variant,
                                                 const std::filesystem::path& workFolder);

// A baseline JPEG of the first frame, at most maxSide pixels on its longer side; a grey square
// when the pixels cannot be decoded.
std::string MakeThumbnail(const std::filesystem::path& file, int maxSide = 96);

// Registers DCMTK's decoders and encoders once per process.
void RegisterCodecs();

}  // namespace vqserver
