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

} // namespace ostrel
