// The Windows known folders the shell asks for (SHGetKnownFolderPath). The Windows backend maps
// each to its FOLDERID; the path commands map their base directories to these.
#pragma once

#include <cstdint>

namespace vellico::platform::windows {

enum class KnownFolder : std::uint8_t {
  kMusic,
  kLocalAppData,
  kRoamingAppData,
  kDocuments,
  kDownloads,
  kPictures,
  kPublic,
  kVideos,
  kDesktop,
  kProfile,
  kTemplates,
};

}  // namespace vellico::platform::windows
