// InternetCrackUrlA: an http or https URL split into its parts. Written out by hand
// rather than through libcurl's URL parser, because the caller wants the parts exactly
// as they stand in the text (no normalising, no percent-decoding) and the same refusals
// for the same texts whatever libcurl's version.

#include <cstring>
#include <string_view>

#include "Win32Inet.h"
#include "Win32Kernel.h"

namespace {

bool EqualsNoCase(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        char x = a[i], y = b[i];
        if (x >= 'A' && x <= 'Z')
            x = static_cast<char>(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z')
            y = static_cast<char>(y - 'A' + 'a');
        if (x != y)
            return false;
    }
    return true;
}

// One part into the caller's buffer, or, with no buffer but a non-zero size, a pointer
// into the URL itself (the text is not NUL-terminated there, its length says where it
// ends). A part that was not asked for is left alone. A part the URL does not have (a
// user name or password without "@") has no place in the text: it answers empty, a null
// pointer in the pointer form.
bool PutPart(std::string_view part, LPSTR& buffer, DWORD& size)
{
    const bool absent = part.data() == nullptr;
    if (buffer == nullptr) {
        if (size != 0) {
            buffer = absent ? nullptr : const_cast<LPSTR>(part.data());
            size = static_cast<DWORD>(part.size());
        }
        return true;
    }
    if (static_cast<std::size_t>(size) < part.size() + 1) {
        size = static_cast<DWORD>(part.size() + 1);
        return false;
    }
    if (!absent)
        std::memcpy(buffer, part.data(), part.size());
    buffer[part.size()] = '\0';
    size = static_cast<DWORD>(part.size());
    return true;
}

bool Fail(DWORD error)
{
    SetLastError(error);
    return false;
}

}  // namespace

BOOL InternetCrackUrlA(LPCSTR url, DWORD urlLength, DWORD, URL_COMPONENTSA* parts)
{
    if (url == nullptr || parts == nullptr || parts->dwStructSize < sizeof(URL_COMPONENTSA))
        return Fail(ERROR_INVALID_PARAMETER);
    const std::string_view text(url, urlLength != 0 ? urlLength : std::strlen(url));

    const std::size_t schemeEnd = text.find("://");
    if (schemeEnd == std::string_view::npos || schemeEnd == 0)
        return Fail(ERROR_INTERNET_INVALID_URL);
    const std::string_view scheme = text.substr(0, schemeEnd);
    INTERNET_SCHEME kind = INTERNET_SCHEME_UNKNOWN;
    INTERNET_PORT port = 0;
    if (EqualsNoCase(scheme, "http")) {
        kind = INTERNET_SCHEME_HTTP;
        port = INTERNET_DEFAULT_HTTP_PORT;
    } else if (EqualsNoCase(scheme, "https")) {
        kind = INTERNET_SCHEME_HTTPS;
        port = INTERNET_DEFAULT_HTTPS_PORT;
    } else {
        return Fail(ERROR_INTERNET_UNRECOGNIZED_SCHEME);
    }

    const std::size_t authorityStart = schemeEnd + 3;
    std::size_t authorityEnd = text.find_first_of("/?#", authorityStart);
    if (authorityEnd == std::string_view::npos)
        authorityEnd = text.size();
    std::string_view authority = text.substr(authorityStart, authorityEnd - authorityStart);

    std::string_view user, password;
    if (const std::size_t at = authority.rfind('@'); at != std::string_view::npos) {
        const std::string_view info = authority.substr(0, at);
        const std::size_t colon = info.find(':');
        user = info.substr(0, colon);
        password = colon == std::string_view::npos ? info.substr(info.size()) : info.substr(colon + 1);
        authority = authority.substr(at + 1);
    }

    std::string_view host, portText;
    if (!authority.empty() && authority.front() == '[') {
        const std::size_t close = authority.find(']');
        if (close == std::string_view::npos)
            return Fail(ERROR_INTERNET_INVALID_URL);
        host = authority.substr(1, close - 1);
        const std::string_view rest = authority.substr(close + 1);
        if (!rest.empty()) {
            if (rest.front() != ':')
                return Fail(ERROR_INTERNET_INVALID_URL);
            portText = rest.substr(1);
        }
    } else {
        const std::size_t colon = authority.find(':');
        host = authority.substr(0, colon);
        if (colon != std::string_view::npos)
            portText = authority.substr(colon + 1);
    }
    if (host.empty())
        return Fail(ERROR_INTERNET_INVALID_URL);
    if (!portText.empty()) {
        std::uint32_t value = 0;
        for (const char c : portText) {
            if (c < '0' || c > '9')
                return Fail(ERROR_INTERNET_INVALID_URL);
            value = value * 10 + static_cast<std::uint32_t>(c - '0');
            if (value > 65535)
                return Fail(ERROR_INTERNET_INVALID_URL);
        }
        if (value == 0)
            return Fail(ERROR_INTERNET_INVALID_URL);
        port = static_cast<INTERNET_PORT>(value);
    }

    // Without an extra-info buffer the path keeps the query and fragment, as a request
    // line needs them.
    std::string_view path = text.substr(authorityEnd);
    std::string_view extra = path.substr(path.size());
    if (parts->lpszExtraInfo != nullptr || parts->dwExtraInfoLength != 0) {
        const std::size_t split = path.find_first_of("?#");
        if (split != std::string_view::npos) {
            extra = path.substr(split);
            path = path.substr(0, split);
        }
    }

    parts->nScheme = kind;
    parts->nPort = port;
    bool fits = PutPart(scheme, parts->lpszScheme, parts->dwSchemeLength);
    fits = PutPart(host, parts->lpszHostName, parts->dwHostNameLength) && fits;
    fits = PutPart(user, parts->lpszUserName, parts->dwUserNameLength) && fits;
    fits = PutPart(password, parts->lpszPassword, parts->dwPasswordLength) && fits;
    fits = PutPart(path, parts->lpszUrlPath, parts->dwUrlPathLength) && fits;
    fits = PutPart(extra, parts->lpszExtraInfo, parts->dwExtraInfoLength) && fits;
    if (!fits)
        return Fail(ERROR_INSUFFICIENT_BUFFER);
    return 1;
}
