#pragma once

#include <QString>
#include <QStringView>

#include <algorithm>
#include <string_view>

// utf8 decoded into room, which keeps its memory from one text to the next; invalid UTF-8
// becomes U+FFFD. Texts from devices are ASCII nearly always, and widening the bytes costs
// less than making a new text; anything else is decoded by the library.
inline QStringView DecodeUtf8(std::string_view utf8, QString &room)
{
    const auto *const bytes = reinterpret_cast<const unsigned char *>(utf8.data());
    const qsizetype size = qsizetype(utf8.size());
    unsigned char all = 0;
    for (qsizetype i = 0; i < size; ++i)
        all |= bytes[i];
    if (all >= 0x80) {
        room = QString::fromUtf8(utf8.data(), size);
        return room;
    }
    if (room.size() < size)
        room.resize(size);
    std::copy(bytes, bytes + size, reinterpret_cast<char16_t *>(room.data()));
    return QStringView(room.constData(), size);
}

// The same as a text of its own.
inline QString DecodeUtf8(std::string_view utf8)
{
    QString room;
    const qsizetype size = DecodeUtf8(utf8, room).size();
    room.truncate(size);
    return room;
}
