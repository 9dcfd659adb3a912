#pragma once

// What the CSV tests share: the Python oracle's cases (python_records.txt,
// made by Reading/make_python_expectations.py) and running Python's csv
// module over a written file.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include <sched.h>

namespace csvtesting {

// What `body` gives when run held to the first `count` of the processors
// the test may use (all of them for 0), which set how many threads a large
// read takes: on one, a file's pieces are all read by the thread that reads,
// and a text in memory is read in one pass.
template <typename Body>
auto onProcessors(std::size_t count, Body&& body) {
    cpu_set_t all;
    CPU_ZERO(&all);
    sched_getaffinity(0, sizeof all, &all);
    cpu_set_t some;
    CPU_ZERO(&some);
    std::size_t taken = 0;
    for (int k = 0; k < CPU_SETSIZE && (count == 0 || taken < count); ++k)
        if (CPU_ISSET(k, &all)) {
            CPU_SET(k, &some);
            ++taken;
        }
    sched_setaffinity(0, sizeof some, &some);
    struct Restore {
        cpu_set_t set;
        ~Restore() { sched_setaffinity(0, sizeof set, &set); }
    } restore{all};
    return body();
}

// A field of /proc/self/status in KiB; -1 when the file has no such field.
inline std::int64_t statusKilobytes(const char* field) {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind(field, 0) == 0) return std::stoll(line.substr(std::strlen(field)));
    return -1;
}

using Records = std::vector<std::vector<std::string>>;

inline std::string fromHex(const std::string& hex) {
    if (hex == "-") return {};
    std::string out;
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2) out += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
    return out;
}

inline std::string toHex(const std::string& text) {
    static const char* digits = "0123456789abcdef";
    std::string out;
    for (const unsigned char c : text) out += {digits[c >> 4], digits[c & 15]};
    return out;
}

// The UTF-8 text in UTF-16 (2-byte units) or UTF-32 (4-byte units) of the
// given byte order, without a byte-order mark.
inline std::string unicodeForm(std::string_view utf8, int unitBytes, bool littleEndian) {
    std::string out;
    const auto unit = [&](char32_t u) {
        std::string bytes;
        for (int i = unitBytes - 1; i >= 0; --i) bytes += char((u >> (8 * i)) & 0xFF);
        if (littleEndian) bytes = std::string(bytes.rbegin(), bytes.rend());
        out += bytes;
    };
    for (std::size_t at = 0; at < utf8.size();) {
        const auto lead = static_cast<unsigned char>(utf8[at]);
        const std::size_t length = lead < 0x80 ? 1 : lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : 2;
        char32_t scalar = length == 1 ? lead : lead & (0x3F >> (length - 1));
        for (std::size_t i = 1; i < length; ++i) scalar = (scalar << 6) | (static_cast<unsigned char>(utf8[at + i]) & 0x3F);
        at += length;
        if (scalar >= 0x10000 && unitBytes == 2) {
            unit(0xD800 + ((scalar - 0x10000) >> 10));
            unit(0xDC00 + ((scalar - 0x10000) & 0x3FF));
        } else {
            unit(scalar);
        }
    }
    return out;
}

inline std::string show(const Records& records) {
    std::string out;
    for (const auto& record : records) {
        out += "[";
        for (const auto& field : record) out += "<" + field + ">";
        out += "]";
    }
    return out;
}

// One input of the oracle and the records Python's csv module read from it.
struct PythonCase {
    char32_t delimiter = U',';
    std::string bytes;
    Records records;
};

// The cases of python_records.txt in the given folder, in file order; none
// when the file is missing.
inline std::vector<PythonCase> pythonCases(const std::string& folder) {
    std::ifstream in(folder + "/python_records.txt");
    std::vector<PythonCase> cases;
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream words(line);
        std::string word;
        words >> word;
        if (word == "CASE") {
            std::string d, data;
            words >> d >> data;
            cases.push_back({static_cast<unsigned char>(fromHex(d)[0]), fromHex(data), {}});
        } else if (word == "REC" && !cases.empty()) {
            std::vector<std::string> record;
            while (words >> word) record.push_back(fromHex(word));
            cases.back().records.push_back(record);
        }
    }
    return cases;
}

// Column `column` (from 0) of every record Python's csv module reads from the
// UTF-8 file, each as hex on its own line; the exit status in `status`.
inline std::string pythonColumnHex(const std::string& file, int column, char delimiter, int& status) {
    const std::string command = OB_PYTHON " -c \"import csv,sys\nfor r in csv.reader(open(sys.argv[1], newline='', "
                                "encoding='utf-8'), delimiter=chr(" + std::to_string(int(delimiter)) +
                                ")): sys.stdout.write(r[" + std::to_string(column) +
                                "].encode('utf-8').hex() + chr(10))\" " + file;
    std::string out;
    std::FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) {
        status = -1;
        return out;
    }
    char buffer[4096];
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) out.append(buffer, n);
    status = pclose(pipe);
    return out;
}

// Texts of a few pieces' length, for reading in pieces: lines repeated to
// `bytes`; lines of odd lengths, so that piece edges fall on every kind in
// turn; and lines with quoted line breaks.
inline std::string repeated(const std::vector<std::string>& lines, std::size_t bytes) {
    std::string text;
    for (std::size_t k = 0; text.size() < bytes; ++k) text += lines[k % lines.size()];
    return text;
}
inline const std::vector<std::string> plainLines = {
    "1,Oslo,2.50,2024-02-29,true,\r\n", "\"say \"\"hi\"\"\",x\"y,007,-0.5e3\n", "\n", "a;b,\"c,d\",é€😀\r",
    "12345678901234567890,  spaced  ,FALSE\r\n", ",,,\n", "\"closing\"tail, \"late\" quote\n"};
inline const std::vector<std::string> multilineLines = {"\"two\nlines\",1\n", "plain,2.0\r\n",
                                                        "\"crlf\r\ninside\",\"\"\n", "x\n", "\"three\n\nlines\"\r\n"};

// Plain lines, with a quoted line break placed as the first line feed at or
// past each piece's length (`pieceBytes` apart) marked 'x' in the pattern,
// so that a piece cut at the first line feed that far in would end inside a
// record there.
inline std::string straddling(const std::string& pattern, std::size_t pieceBytes) {
    std::string text;
    std::size_t cut = pieceBytes;
    for (const char mark : pattern) {
        while (text.size() + 40 < cut) text += plainLines[text.size() % plainLines.size()];
        if (mark == 'x') {
            text += ",\"" + std::string(cut - text.size(), 'p') + "\nq\",z\n";
            cut = text.size() - 5 + pieceBytes;
        } else {
            text += std::string(cut - text.size(), 'p') + "\n";
            cut = text.size() + pieceBytes;
        }
    }
    return text + repeated(plainLines, pieceBytes);
}

}  // namespace csvtesting
