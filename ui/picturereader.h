#pragma once
// The one reader of the pictures the program reads: room, card and role pictures, the
// picture dialog's preview, the report player and everything read at start. It bounds the
// bytes it reads and the pixels it decodes, reads an SVG drawing only from bytes it has
// checked (no picture the drawing names is ever loaded: an <image> keeps only a raster
// picture carried in a data: URL, checked as any picture), and answers a picture it
// refuses with a null image and the reason, never with an exception.

#include <QByteArray>
#include <QImage>
#include <QString>

#include <functional>
#include <string>

namespace qv {

// A picture file, or what a data: URL carries, larger than this is not read.
inline constexpr qint64 kMaxPictureFileBytes = qint64(256) << 20;
// An SVG drawing, inflated or not, larger than this is not read.
inline constexpr qint64 kMaxSvgTextBytes = qint64(64) << 20;
// Drawings render at this size, fitted keeping their aspect ratio, on transparency.
inline constexpr int kSvgPictureSide = 256;

struct TPictureRead {
    QImage Image;         // null when the picture is missing, unreadable or refused
    std::string Refusal;  // why the picture was refused; empty when read or merely unreadable
    bool Svg = false;     // the picture was a drawing
};

// A picture file read; a file that is not there or is no picture gives a null image with
// no refusal. autoTransform follows the orientation the file records.
TPictureRead ReadPicture(const std::string& file, bool autoTransform = false);
// The same for bytes already in memory.
TPictureRead ReadPictureData(const QByteArray& bytes, bool autoTransform = false);

// SVG text (inflated) made safe to hand to Qt's SVG renderer: every <image> that does not
// carry a raster picture in a data: URL, or whose picture is refused, is left out, and so
// are the document type, processing instructions (a style sheet they name would be read)
// and comments. Empty when the text is no well-formed XML; with why set when it is past
// a bound.
QByteArray CheckedSvgText(const QByteArray& text, std::string& why);

// Told of each picture refused on a road that shows pictures (file, reason): the main
// window names them to the user. Unset, a refusal is only logged.
std::function<void(const std::string& file, const std::string& why)>& PictureRefusedHook();
// Logs the refusal and tells the hook.
void NotePictureRefused(const std::string& file, const std::string& why);

} // namespace qv
