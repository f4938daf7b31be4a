#include "platform/TextCodePage.h"

namespace platform {

std::string SystemCodePageToUtf8(const std::string& AText) {
    return AText; // the clients here write UTF-8
}

} // namespace platform
