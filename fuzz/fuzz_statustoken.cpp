// SPDX-License-Identifier: MIT
// The status-token rule against a second reading of it, written the long way
// with 1-based positions, on any first block a proxy may send.
#include "probe.h"

#include <QByteArrayView>

#include <cstdint>
#include <cstdlib>
#include <string>

namespace {

std::string referenceToken(const std::string &data)
{
    const std::size_t versionAt = data.find("HTTP/");
    if (versionAt == std::string::npos)
        return {};
    const std::size_t spaceAt = data.find(' ', versionAt);
    if (spaceAt == std::string::npos)
        return {};
    const std::size_t p2 = spaceAt + 1; // 1-based
    return data.substr(p2, p2 - 6); // substr cuts it short at the end
}

void require(bool holds)
{
    if (!holds)
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *bytes, std::size_t size)
{
    const std::string data(reinterpret_cast<const char *>(bytes), size);
    const QByteArrayView text(data.data(), qsizetype(size));
    const QByteArrayView token = Probe::statusToken(text);

    require(
        token.isEmpty() || (token.data() >= text.data() && token.data() + token.size() <= text.data() + text.size()));
    require(token.toByteArray().toStdString() == referenceToken(data));
    require(Probe::isWorking(text) == (token == "200"));
    return 0;
}
