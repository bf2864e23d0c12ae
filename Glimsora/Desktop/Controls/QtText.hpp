#pragma once

#include <QString>

#include <string_view>

namespace glimsora {

// The model's texts and raw values are UTF-8 views; the widgets want QString.
inline QString qText(std::string_view text) {
    return QString::fromUtf8(text.data(), qsizetype(text.size()));
}

} // namespace glimsora
