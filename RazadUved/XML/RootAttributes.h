#pragma once

#include <map>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace razad {

// Builds a root start tag: the namespace declarations first (by prefix), then
// the attributes in the order added; the first value added under a name wins.
class RootAttributes {
public:
    // `namespaces` maps prefix ("" for the default namespace) to URI.
    RootAttributes(std::string element, const std::map<std::string, std::string>& namespaces);

    void add(const std::string& name, const std::optional<std::string>& value);
    // The map's names in ascending order, each as add().
    void addAll(const std::map<std::string, std::string>& attributes);
    // "<element xmlns=... name=\"value\" ...>".
    std::string openTag() const;

private:
    std::string element_;
    std::vector<std::pair<std::string, std::string>> namespaces_;
    std::vector<std::pair<std::string, std::string>> written_;
    std::set<std::string> names_;
};

}  // namespace razad
