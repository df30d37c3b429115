#pragma once

// What uchardet alone names the charset of some bytes: the tables print its rate beside the
// decoder's, so that the decoder is never measured without the plain library's own.

#include <QByteArray>

#include <uchardet/uchardet.h>

namespace zintu::testing {

inline QByteArray uchardetName(const QByteArray& bytes) {
    uchardet_t detector = uchardet_new();
    QByteArray name;
    if (uchardet_handle_data(detector, bytes.constData(), size_t(bytes.size())) == 0) {
        uchardet_data_end(detector);
        name = uchardet_get_charset(detector);
    }
    uchardet_delete(detector);
    return name;
}

}  // namespace zintu::testing
