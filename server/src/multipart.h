#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <vector>

namespace ostrel {

// One part of a multipart/form-data body. The content is not copied: it is the range
// [offset, offset + size) of the body that was parsed, which may be a mapped file.
struct MultipartPart {
    QByteArray name;
    bool hasFileName = false;
    QByteArray contentType;
    qsizetype offset = 0;
    qsizetype size = 0;
};

struct MultipartLimits {
    int maxParts = 16;
    qsizetype maxHeaderBytes = 8 * 1024;
};

struct MultipartResult {
    bool ok = false;
    QString error;
    std::vector<MultipartPart> parts;
};

bool isValidBoundary(QByteArrayView boundary);

MultipartResult parseMultipart(QByteArrayView body, QByteArrayView boundary,
                               const MultipartLimits &limits = {});

// Follows a multipart/form-data body while it arrives and tells the start of each part,
// its name and first bytes, so that a part can be refused before the rest is read. It
// keeps a few kilobytes at most whatever the body holds, and judges nothing: a body it
// cannot follow simply yields no more parts, and the whole body is still parsed by
// parseMultipart() once it is in.
class MultipartPeek {
public:
    struct PartStart {
        QByteArray name;
        QByteArray firstBytes; // fewer than asked for when the part is shorter
    };

    MultipartPeek(QByteArrayView boundary, qsizetype firstBytes,
                  const MultipartLimits &limits = {});
    // The parts whose start is known once `chunk`, the next bytes of the body, is in.
    std::vector<PartStart> feed(QByteArrayView chunk);

private:
    enum class State { Content, Headers, FirstBytes, Done };

    QByteArray delimiter_;
    qsizetype firstBytes_;
    MultipartLimits limits_;
    State state_ = State::Content;
    QByteArray pending_;
    QByteArray partName_;
};

} // namespace ostrel
