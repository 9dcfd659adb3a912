/*
 * Builds, reads, compares and frees formula trees whose nodes sit behind shared pointers to const.
 * The factory functions go through make, which fills a new Node before wrapping it, so apart from
 * teardown a node keeps its content once an expression holds it. Accessors read the node directly
 * without checking its kind, so callers look at kind() first. The destructor and the tree
 * comparison keep waiting nodes in a heap vector, which makes depth cost memory instead of native
 * stack.
 */
#include "ScrivletCore/Formula/FormulaExpression.h"

#include "ScrivletCore/Formula/FormulaText.h"

#include <utility>

namespace scrivlet {

// One layout serves every kind, and fields a kind doesn't use keep their defaults. The tree
// comparison relies on this: a cell node's second reference is a default one, so cells and ranges
// can share the same check.
struct FormulaExpression::Node {
    Kind kind = Kind::number;
    double number = 0;
    bool flag = false;
    QString text;
    FormulaCellRef first;
    FormulaCellRef second;
    std::vector<FormulaExpression> children;

    // Deleting the copy constructor also suppresses the implicit default one, which make needs.
    Node() = default;
    Node(const Node&) = delete;
    Node& operator=(const Node&) = delete;

    // Children that only this node holds are taken apart here, one at a time,
    // so that a long chain of operators is freed without nesting destructors.
    ~Node() {
        std::vector<std::shared_ptr<const Node>> doomed;
        const auto takeOwned = [&doomed](std::vector<FormulaExpression>& list) {
            for (FormulaExpression& child : list) {
                // A count of 1 means this list holds the last reference. A child shared with
                // another tree stays in place, since its content is still in use there. The null
                // test covers expressions that were moved from.
                if (child.node_ && child.node_.use_count() == 1)
                    doomed.push_back(std::move(child.node_));
            }
        };
        takeOwned(children);
        while (!doomed.empty()) {
            // The popped node dies at the end of this pass, after its solely owned children have
            // moved to doomed, so its own destructor finds none left to take. For a+b+c the root
            // queues (a+b) and c; c goes first, then (a+b) queues a and b before it is freed.
            std::shared_ptr<const Node> node = std::move(doomed.back());
            doomed.pop_back();
            // Sole owner of a node made non-const by make_shared: taking its children is safe.
            takeOwned(const_cast<Node&>(*node).children);
        }
    }
};

bool operator==(const FormulaCellRef& a, const FormulaCellRef& b) {
    if (a.row != b.row || a.column != b.column || a.sheet.has_value() != b.sheet.has_value())
        return false;
    // Both sides have a sheet here or neither has, so the two dereferences are valid. A reference
    // without a sheet never equals one that names a sheet, even where both would lead to the same
    // cell.
    return !a.sheet || formula_text::equal(*a.sheet, *b.sheet);
}

template <typename Fill>
FormulaExpression FormulaExpression::make(Kind kind, Fill fill) {
    auto n = std::make_shared<Node>();
    n->kind = kind;
    // The last point at which the node is writable: the constructor called next takes it as a
    // pointer to const.
    fill(*n);
    return FormulaExpression(std::move(n));
}

FormulaExpression FormulaExpression::number(double value) {
    return make(Kind::number, [&](Node& n) { n.number = value; });
}

FormulaExpression FormulaExpression::string(QString text) {
    return make(Kind::string, [&](Node& n) { n.text = std::move(text); });
}

FormulaExpression FormulaExpression::boolean(bool value) {
    return make(Kind::boolean, [&](Node& n) { n.flag = value; });
}

FormulaExpression FormulaExpression::cell(FormulaCellRef ref) {
    return make(Kind::cell, [&](Node& n) { n.first = std::move(ref); });
}

FormulaExpression FormulaExpression::range(FormulaCellRef first, FormulaCellRef second) {
    return make(Kind::range, [&](Node& n) {
        n.first = std::move(first);
        n.second = std::move(second);
    });
}

FormulaExpression FormulaExpression::unary(QString op, FormulaExpression operand) {
    return make(Kind::unary, [&](Node& n) {
        n.text = std::move(op);
        n.children.push_back(std::move(operand));
    });
}

FormulaExpression FormulaExpression::percent(FormulaExpression operand) {
    return make(Kind::percent, [&](Node& n) { n.children.push_back(std::move(operand)); });
}

FormulaExpression FormulaExpression::binary(QString op, FormulaExpression left, FormulaExpression right) {
    return make(Kind::binary, [&](Node& n) {
        // The order of the pushes is fixed: left() reads index 0 and right() index 1.
        n.text = std::move(op);
        n.children.reserve(2);
        n.children.push_back(std::move(left));
        n.children.push_back(std::move(right));
    });
}

FormulaExpression FormulaExpression::call(QString name, std::vector<FormulaExpression> arguments) {
    return make(Kind::call, [&](Node& n) {
        n.text = std::move(name);
        n.children = std::move(arguments);
    });
}

// A moved-from expression has a null node_, so even kind() may not be called on it.
FormulaExpression::Kind FormulaExpression::kind() const noexcept { return node_->kind; }
double FormulaExpression::numberValue() const { return node_->number; }
bool FormulaExpression::booleanValue() const { return node_->flag; }
const QString& FormulaExpression::text() const { return node_->text; }
const FormulaCellRef& FormulaExpression::ref() const { return node_->first; }
const FormulaCellRef& FormulaExpression::secondRef() const { return node_->second; }
const FormulaExpression& FormulaExpression::operand() const { return node_->children[0]; }
const FormulaExpression& FormulaExpression::left() const { return node_->children[0]; }
const FormulaExpression& FormulaExpression::right() const { return node_->children[1]; }
const std::vector<FormulaExpression>& FormulaExpression::arguments() const { return node_->children; }

bool operator==(const FormulaExpression& a, const FormulaExpression& b) {
    // Pairs still to compare, so that deep trees cost no recursion.
    std::vector<std::pair<const FormulaExpression::Node*, const FormulaExpression::Node*>> pending{
        {a.node_.get(), b.node_.get()}};
    while (!pending.empty()) {
        const auto [x, y] = pending.back();
        pending.pop_back();
        // Copies share nodes, so an identical pointer settles a whole subtree at once. It also
        // means a NaN node equals itself, while two separate NaN nodes differ by the number test
        // below.
        if (x == y)
            continue;
        // Equal child counts let the loop at the end index both lists with the same i.
        if (x->kind != y->kind || x->children.size() != y->children.size())
            return false;
        switch (x->kind) {
        case FormulaExpression::Kind::number:
            if (x->number != y->number)
                return false;
            break;
        case FormulaExpression::Kind::boolean:
            if (x->flag != y->flag)
                return false;
            break;
        case FormulaExpression::Kind::cell:
        case FormulaExpression::Kind::range:
            if (!(x->first == y->first) || !(x->second == y->second))
                return false;
            break;
        // Strings, operators and calls differ by text. A percent node sets none, so its operand
        // decides.
        default:
            if (!formula_text::equal(x->text, y->text))
                return false;
            break;
        }
        for (size_t i = 0; i < x->children.size(); ++i)
            pending.emplace_back(x->children[i].node_.get(), y->children[i].node_.get());
    }
    return true;
}

}  // namespace scrivlet
