#include "report/ReportPage.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <random>

#include "base/VQError.h"

std::string makePageId() {
    std::random_device source;
    std::array<unsigned char, 16> bytes{};
    for (size_t i = 0; i < bytes.size(); i += 4) {
        const uint32_t word = source();
        for (size_t k = 0; k < 4; ++k) bytes[i + k] = static_cast<unsigned char>(word >> (8 * k));
    }
    bytes[6] = static_cast<unsigned char>((bytes[6] & 0x0F) | 0x40);  // version 4: random
    bytes[8] = static_cast<unsigned char>((bytes[8] & 0x3F) | 0x80);  // RFC 4122 variant
    std::string id;
    char hex[3];
    for (size_t i = 0; i < bytes.size(); ++i) {
        if (i == 4 || i == 6 || i == 8 || i == 10) id += '-';
        std::snprintf(hex, sizeof hex, "%02X", bytes[i]);
        id += hex;
    }
    return id;
}

std::string reportPageHtml(const PlotlyFigure& figure, const std::string& pageId) {
    const nlohmann::json figureJson = figure.toJson();
    std::string title;
    if (const auto& layout = figureJson.at("layout"); layout.contains("title") && layout["title"].contains("text")) {
        title = layout["title"]["text"].get<std::string>();
    }
    std::string page;
    page += "<!doctype html>\n<html>\n<head>\n  <meta charset='utf-8' />\n<title>";
    page += title;
    page += "</title>\n</head>\n<body>\n  ";
    page += "<div id='" + pageId + "'></div>\n";
    page += std::string("<script src='") + kPlotlyAddress + "'></script>";
    page += "\n";
    page += std::string("<script src='") + kMathJaxAddress + "'></script>";
    page += "\n<script>\n  Plotly.react('" + pageId + "',\n    ";
    page += scriptSafeJson(figureJson);
    page += "\n  )\n</script>";
    page += "\n</body>\n</html>";
    return page;
}

namespace {

[[noreturn]] void failWrite(const std::string& path, int error) {
    throw VQError("Failed to write visualization report: " + path + " (" + std::strerror(error) + ")");
}

bool writeAll(int fd, const std::string& text) {
    const char* data = text.data();
    size_t left = text.size();
    while (left > 0) {
        const ssize_t written = ::write(fd, data, left);
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) {
            if (written == 0) errno = EIO;
            return false;
        }
        data += written;
        left -= static_cast<size_t>(written);
    }
    return true;
}

}  // namespace

void writeFileAtomically(const std::string& path, const std::string& text) {
    const size_t slash = path.rfind('/');
    const std::string folder = slash == std::string::npos ? "" : path.substr(0, slash + 1);
    const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    if (name.empty()) failWrite(path, EISDIR);

    std::random_device source;
    std::string temporary;
    int fd = -1;
    for (int attempt = 0; attempt < 16 && fd < 0; ++attempt) {
        char suffix[16];
        std::snprintf(suffix, sizeof suffix, ".%08x", source());
        temporary = folder + "." + name + suffix + ".tmp";
        // Created as any new file is, so the page gets the permissions the umask gives.
        fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd < 0 && errno != EEXIST) failWrite(path, errno);
    }
    if (fd < 0) failWrite(path, EEXIST);
    if (!writeAll(fd, text)) {
        const int error = errno;
        ::close(fd);
        ::unlink(temporary.c_str());
        failWrite(path, error);
    }
    if (::close(fd) != 0) {
        const int error = errno;
        ::unlink(temporary.c_str());
        failWrite(path, error);
    }
    if (::rename(temporary.c_str(), path.c_str()) != 0) {
        const int error = errno;
        ::unlink(temporary.c_str());
        failWrite(path, error);
    }
}
