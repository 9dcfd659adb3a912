#pragma once

// The workbooks of the writing benchmark, each written by libxlsxwriter from
// its own calls. The values come from a fixed pseudo-random sequence, so
// every run writes the same file.
#include <memory>
#include <string_view>
#include <vector>

namespace writebench {

struct Shape {
    std::string_view name;
    std::string_view description;
};

// repeated: 50,000 rows x 20, half texts out of 5,000, half numbers
// numeric: 100,000 rows x 10 of integers, decimals and large or small numbers
// many_sheets: 50 sheets of 2,000 rows x 10, texts, numbers and dates
// styled: 100,000 rows x 10 under 24 formats (fonts, fills, borders, number formats)
// square: 1,000 rows x 1,000 columns, texts out of 10,000 and numbers
// wide: 10,000 rows x 100 columns, texts out of 10,000 and numbers
// long_texts: 20,000 rows x 5 texts of 100 to 3,000 characters, nearly all distinct
// distinct_texts: 100,000 rows x 5 texts, 500,000 distinct, beside a number column
// distinct_50k, distinct_184k: the same in 10,000 and 36,800 rows, for the
//   shared strings' cost at 50,000 and 184,000 distinct texts
const std::vector<Shape>& shapes();

// One shape for libxlsxwriter: its texts are made on construction, before
// any clock runs; write puts the workbook into `path` through the library's
// default (in-memory) mode. False when the shape is unknown or the library
// failed.
class LibxlsxwriterShape {
public:
    explicit LibxlsxwriterShape(std::string_view shape);
    ~LibxlsxwriterShape();
    bool write(const char* path);

private:
    struct Prepared;
    std::unique_ptr<Prepared> prepared_;
};

}  // namespace writebench
