#pragma once
// The guide reader as it was on QXmlStreamReader, kept beside the expat one only to compare
// their guides over the generated benchmark guides.

#include "data/m3u/xmltv_reader.h"

namespace tavrin::test {

class QtXmltvReader {
public:
    QtXmltvReader(QSet<QString> wanted, LocalDateTime from, LocalDateTime to);
    ~QtXmltvReader();
    bool feed(QByteArrayView utf8);
    std::optional<QString> finish();
    XmltvGuide takeGuide();

private:
    struct State;
    std::unique_ptr<State> _s;
};

} // namespace tavrin::test
