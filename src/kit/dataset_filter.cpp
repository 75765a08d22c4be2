/*
 * Turns a filter text into a tree of conditions and tests dataset rows against it. Building a
 * Filter splits the text into tokens and parses them by recursive descent into a flat node vector,
 * where children are referred to by index. bind() must follow before matches(): it resolves each
 * field name to a column and converts the literal to that column's type, so rows are tested
 * without parsing again. matches() then walks the tree from the root, fetching cells through a
 * callback. Bad syntax, an unknown field or an unconvertible literal all raise the same Error,
 * quoting the whole filter text.
 */
#include "dataset_filter.h"

#include "dataset_store.h"
#include "errors.h"

#include <array>

namespace kit::detail {

namespace {

enum class Tok { End, Ident, String, Number, Op, LParen, RParen, And, Or, Not, Is, Null, Minus };

// For a string token, text holds the content without its quotes and with doubled quotes already
// reduced to one.
struct Token {
    Tok kind = Tok::End;
    QString text;
};

struct Keyword {
    const char *text;
    Tok kind;
};
// These words are reserved in any letter case, so a field that bears one of these names cannot be
// used in a filter.
constexpr std::array kKeywords = {
    Keyword{"AND", Tok::And}, Keyword{"OR", Tok::Or}, Keyword{"NOT", Tok::Not},
    Keyword{"IS", Tok::Is},   Keyword{"NULL", Tok::Null},
};

// Operators, longest first so that "<=" wins over "<".
constexpr std::array kOperators = {"<>", "!=", "<=", ">=", "=", "<", ">"};

bool identStart(QChar c) { return c.isLetter() || c == QLatin1Char('_'); }
bool identPart(QChar c) { return c.isLetterOrNumber() || c == QLatin1Char('_'); }

} // namespace

// Fills the node vector of the Filter it is given; the grammar runs parseOr, parseAnd, parseUnary,
// parseCompare, from loosest to tightest binding. Each parse function returns the index of the
// node that stands for what it consumed.
class FilterParser {
public:
    // The text is kept by reference, so it must outlive the parser. Tokenizing happens here, and a
    // bad character already throws from the constructor.
    FilterParser(Filter &f, const QString &text) : m_f(f), m_text(text) { tokenize(); }

    // Returns the root index. Leftover tokens are an error, so "A = 1 B = 2" is refused rather
    // than cut short. A blank text fails too, because parseCompare finds no field name.
    int parse()
    {
        const int root = parseOr();
        if (peek().kind != Tok::End)
            fail();
        return root;
    }

private:
    using Kind = Filter::Kind;
    using Op = Filter::Op;

    [[noreturn]] void fail() const { throw Error(QStringLiteral("Filtro inválido: ") + m_text); }

    void tokenize()
    {
        const QString &s = m_text;
        qsizetype i = 0;
        while (i < s.size()) {
            const QChar c = s[i];
            if (c.isSpace()) {
                ++i;
            } else if (identStart(c)) {
                qsizetype j = i;
                while (j < s.size() && identPart(s[j]))
                    ++j;
                Token t{Tok::Ident, s.mid(i, j - i)};
                // The whole identifier is compared, so a name such as ANDAR stays an identifier.
                // The original spelling is kept in text.
                for (const Keyword &k : kKeywords)
                    if (t.text.compare(QLatin1String(k.text), Qt::CaseInsensitive) == 0)
                        t.kind = k.kind;
                m_tokens.push_back(t);
                i = j;
            } else if (c == QLatin1Char('\'')) {
                QString text;
                ++i;
                // A doubled quote stands for one quote inside the text: 'D''Oeste' yields D'Oeste.
                // A single quote ends the string.
                for (;;) {
                    if (i >= s.size())
                        fail(); // unterminated
                    if (s[i] == QLatin1Char('\'')) {
                        if (i + 1 < s.size() && s[i + 1] == QLatin1Char('\'')) {
                            text += QLatin1Char('\'');
                            i += 2;
                            continue;
                        }
                        ++i;
                        break;
                    }
                    text += s[i++];
                }
                m_tokens.push_back({Tok::String, text});
            } else if (c.isDigit()) {
                qsizetype j = i;
                while (j < s.size() && s[j].isDigit())
                    ++j;
                // One decimal point is accepted, with or without digits after it. In "1.2.3" the
                // second point starts a new token, matches no operator and fails; ".5" fails the
                // same way.
                if (j < s.size() && s[j] == QLatin1Char('.')) {
                    ++j;
                    while (j < s.size() && s[j].isDigit())
                        ++j;
                }
                m_tokens.push_back({Tok::Number, s.mid(i, j - i)});
                i = j;
            } else if (c == QLatin1Char('(') || c == QLatin1Char(')')) {
                m_tokens.push_back({c == QLatin1Char('(') ? Tok::LParen : Tok::RParen, QString(c)});
                ++i;
            } else if (c == QLatin1Char('-')) {
                m_tokens.push_back({Tok::Minus, QString(c)});
                ++i;
            } else {
                bool found = false;
                for (const char *op : kOperators) {
                    const QLatin1String o(op);
                    if (QStringView(s).mid(i).startsWith(o)) {
                        m_tokens.push_back({Tok::Op, QString(o)});
                        i += o.size();
                        found = true;
                        break;
                    }
                }
                if (!found)
                    fail();
            }
        }
        // The closing End token lets peek() and take() work without bounds checks.
        m_tokens.push_back({Tok::End, {}});
    }

    const Token &peek() const { return m_tokens[m_pos]; }
    // Never moves past the End token: taking it again returns it again, so a truncated filter ends
    // in fail() instead of an out-of-range read.
    Token take() { return m_tokens[m_pos < m_tokens.size() - 1 ? m_pos++ : m_pos]; }

    // Children are added before their parent. "A = 1 OR B = 2 AND C = 3" gives nodes 0, 1 and 2
    // for the comparisons, 3 for And(1, 2) and 4 for Or(0, 3), the root.
    int add(Filter::Node n)
    {
        m_f.m_nodes.push_back(std::move(n));
        return int(m_f.m_nodes.size()) - 1;
    }

    // The loop makes chains left-associative: "a OR b OR c" becomes Or(Or(a, b), c).
    int parseOr()
    {
        int left = parseAnd();
        while (peek().kind == Tok::Or) {
            take();
            const int right = parseAnd();
            left = add({Kind::Or, left, right});
        }
        return left;
    }

    int parseAnd()
    {
        int left = parseUnary();
        while (peek().kind == Tok::And) {
            take();
            const int right = parseUnary();
            left = add({Kind::And, left, right});
        }
        return left;
    }

    // NOT applies to the next unary term only, so "NOT A = 1 AND B = 2" means (NOT A = 1) AND (B =
    // 2). Parentheses add no node; the inner index is passed up.
    int parseUnary()
    {
        if (peek().kind == Tok::Not) {
            take();
            return add({Kind::Not, parseUnary()});
        }
        if (peek().kind == Tok::LParen) {
            take();
            const int inner = parseOr();
            if (take().kind != Tok::RParen)
                fail();
            return inner;
        }
        return parseCompare();
    }

    bool atLiteral() const
    {
        const Tok k = peek().kind;
        return k == Tok::String || k == Tok::Number || k == Tok::Minus;
    }

    // Returns the literal as text, since the column type is unknown until bind(). A minus must be
    // followed by a number, and because it is a separate token, "- 5" also reads as "-5".
    QString parseLiteral()
    {
        bool negative = false;
        if (peek().kind == Tok::Minus) {
            take();
            negative = true;
            if (peek().kind != Tok::Number)
                fail();
        }
        const Token t = take();
        if (t.kind == Tok::String)
            return t.text;
        if (t.kind != Tok::Number)
            fail();
        return negative ? QStringLiteral("-") + t.text : t.text;
    }

    // With the literal on the left the comparison is mirrored so that the field always ends up on
    // the left: "5 < AGE" is stored as AGE > 5. The table must cover every entry of kOperators,
    // because an operator absent from it would fall through to Eq.
    static Op opOf(const QString &text, bool flipped)
    {
        struct Entry {
            const char *text;
            Op op, flipped;
        };
        static constexpr std::array table = {
            Entry{"=", Op::Eq, Op::Eq},  Entry{"<>", Op::Ne, Op::Ne}, Entry{"!=", Op::Ne, Op::Ne},
            Entry{"<", Op::Lt, Op::Gt},  Entry{"<=", Op::Le, Op::Ge}, Entry{">", Op::Gt, Op::Lt},
            Entry{">=", Op::Ge, Op::Le},
        };
        for (const Entry &e : table)
            if (text == QLatin1String(e.text))
                return flipped ? e.flipped : e.op;
        return Op::Eq;
    }

    // Accepts FIELD op literal, literal op FIELD, and FIELD IS [NOT] NULL. Two fields or two
    // literals cannot be compared with each other.
    int parseCompare()
    {
        Filter::Node n{Kind::Compare};
        bool numeric = false;
        // Whether the literal is numeric has to be noted before parseLiteral() consumes the token;
        // a leading minus counts as numeric.
        if (atLiteral()) {
            // literal op FIELD
            numeric = peek().kind != Tok::String;
            n.literal = parseLiteral();
            const Token op = take();
            if (op.kind != Tok::Op || peek().kind != Tok::Ident)
                fail();
            n.op = opOf(op.text, true);
            n.fieldName = take().text;
        } else {
            if (peek().kind != Tok::Ident)
                fail();
            n.fieldName = take().text;
            if (peek().kind == Tok::Is) {
                take();
                n.kind = Kind::IsNull;
                if (peek().kind == Tok::Not) {
                    take();
                    n.kind = Kind::NotNull;
                }
                if (take().kind != Tok::Null)
                    fail();
                return add(std::move(n));
            }
            const Token op = take();
            if (op.kind != Tok::Op || !atLiteral())
                fail();
            n.op = opOf(op.text, false);
            numeric = peek().kind != Tok::String;
            n.literal = parseLiteral();
        }
        n.numeric = numeric;
        return add(std::move(n));
    }

    Filter &m_f;
    const QString &m_text;
    std::vector<Token> m_tokens;
    size_t m_pos = 0;
};

// The parser reads m_text, not the argument, and is gone when the constructor returns. A syntax
// error throws from here, so no half-parsed Filter exists.
Filter::Filter(const QString &text) : m_text(text)
{
    FilterParser parser(*this, m_text);
    m_root = parser.parse();
}

// fieldOf returns the column index and fills the description, or returns a negative number for an
// unknown name.
void Filter::bind(const FieldLookup &fieldOf)
{
    for (Node &n : m_nodes) {
        // And, Or and Not nodes carry no field. Leaf nodes always have a name, as the tokenizer
        // never yields an empty identifier.
        if (n.fieldName.isEmpty())
            continue;
        proto::FieldDesc desc;
        n.field = fieldOf(n.fieldName, &desc);
        if (n.field < 0)
            throw Error(QStringLiteral("Filtro inválido: ") + m_text);
        n.type = desc.type;
        if (n.kind != Kind::Compare)
            continue;
        if (desc.type == proto::FieldType::String) {
            // Text compares as written (a number literal by its digits).
            n.boundValue = n.literal;
            continue;
        }
        try {
            n.boundValue = n.numeric ? coerce(n.literal.toDouble(), desc) : coerce(n.literal, desc);
        } catch (const Error &) {
            throw Error(QStringLiteral("Filtro inválido: ") + m_text);
        }
        // A literal that converts to null is refused, so outside text columns a comparison always
        // has a real value on its right side; nulls are tested with IS NULL.
        if (isNullCell(n.boundValue))
            throw Error(QStringLiteral("Filtro inválido: ") + m_text);
    }
    // Reached only when every node was resolved, since any failure above throws first.
    m_bound = true;
}

// Needs a prior bind(), which supplies the column, type and converted literal that eval() reads.
bool Filter::matches(const std::function<QVariant(int field)> &cellOf) const
{
    return eval(m_root, cellOf);
}

// And and Or short-circuit, so cellOf may not be called for every field named in the filter.
bool Filter::eval(int index, const std::function<QVariant(int)> &cellOf) const
{
    const Node &n = m_nodes[size_t(index)];
    switch (n.kind) {
    case Kind::Or:
        return eval(n.left, cellOf) || eval(n.right, cellOf);
    case Kind::And:
        return eval(n.left, cellOf) && eval(n.right, cellOf);
    case Kind::Not:
        return !eval(n.left, cellOf);
    case Kind::IsNull:
        return isNullCell(cellOf(n.field));
    case Kind::NotNull:
        return !isNullCell(cellOf(n.field));
    case Kind::Compare: {
        QVariant cell = cellOf(n.field);
        // A null cell outside text columns fails every comparison, <> included. The result is
        // plain true or false, not SQL's unknown, so "NOT (QTY = 5)" accepts a row whose QTY is
        // null while "QTY <> 5" rejects it. A null text cell is compared as an empty string
        // instead.
        if (isNullCell(cell)) {
            if (n.type != proto::FieldType::String)
                return false;
            cell = QString();
        }
        const int c = compareCells(cell, n.boundValue, n.type);
        switch (n.op) {
        case Op::Eq: return c == 0;
        case Op::Ne: return c != 0;
        case Op::Lt: return c < 0;
        case Op::Le: return c <= 0;
        case Op::Gt: return c > 0;
        case Op::Ge: return c >= 0;
        }
        return false;
    }
    }
    return false;
}

} // namespace kit::detail
