#include "SheetCSV/CSVCodec.h"

namespace razad {

Codec CSVCodec::shared() {
    static const CSVCodec codec;
    return Codec{&codec};
}

}  // namespace razad
