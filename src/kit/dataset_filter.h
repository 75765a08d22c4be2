#pragma once
// Filter expressions of the client dataset, parsed once into a small tree.
// Grammar (keywords and field names ignore case):
//   expr    := and { OR and }
//   and     := unary { AND unary }
//   unary   := NOT unary | '(' expr ')' | compare
//   compare := FIELD op literal | literal op FIELD | FIELD IS [NOT] NULL
//   op      := = | <> | != | < | <= | > | >=
//   literal := 'text' (a quote doubled inside) | [-]digits[.digits]
// Not part of the kit's interface.

#include "protocol/packet.h"

#include <QString>
#include <QVariant>
#include <functional>
#include <vector>

namespace kit::detail {

class Filter {
public:
    // Throws Error "Filtro inválido: TEXT" for text that does not parse.
    explicit Filter(const QString &text);

    // Resolves field names and converts literals to the fields' types. fieldOf
    // gives the index and description of a name (index -1 when unknown).
    // Throws Error "Filtro inválido: TEXT" for an unknown field or a literal
    // that does not fit its field.
    using FieldLookup = std::function<int(const QString &name, proto::FieldDesc *desc)>;
    void bind(const FieldLookup &fieldOf);
    bool bound() const { return m_bound; }

    // cellOf gives the value of a field index in the row being tested.
    // Comparisons with a null cell are false, except that a null string field
    // compares as the empty text.
    bool matches(const std::function<QVariant(int field)> &cellOf) const;

private:
    enum class Kind { Or, And, Not, Compare, IsNull, NotNull };
    enum class Op { Eq, Ne, Lt, Le, Gt, Ge };
    struct Node {
        Kind kind;
        int left = -1, right = -1; // children (Not uses left)
        QString fieldName;
        int field = -1;
        proto::FieldType type = proto::FieldType::String;
        Op op = Op::Eq;
        QString literal;      // as written
        bool numeric = false; // written as a number
        QVariant boundValue;  // literal in the field's cell form
    };
    friend class FilterParser;
    bool eval(int node, const std::function<QVariant(int)> &cellOf) const;

    QString m_text;
    std::vector<Node> m_nodes;
    int m_root = -1;
    bool m_bound = false;
};

} // namespace kit::detail
