/*
 * Looks up string resources by number in a one-entry table and gives the program icon for
 * IDR_MAINFRAME; any other number yields an empty string or a null icon.
 */
#include "resources.h"

#include <array>

#include "program_icon.h"

namespace velmar::port {
namespace {

struct StringResource {
    int id;
    const char* text;
};

constexpr std::array<StringResource, 1> kStringTable{{
    {IDS_ABOUTBOX, "&About VelmarPort..."},
}};

}  // namespace

QString LoadString(int id) {
    for (const StringResource& entry : kStringTable)
        if (entry.id == id) return QString::fromLatin1(entry.text);
    return {};
}

QIcon LoadIcon(int id) { return id == IDR_MAINFRAME ? programIcon("velmarport") : QIcon(); }

}  // namespace velmar::port
