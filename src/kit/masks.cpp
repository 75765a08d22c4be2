#include "masks.h"
#include "shell.h"

#include <map>
#include <memory>

namespace kit {

namespace {

// The order matters: delphiMaskToQt() uses the value as an index into its table of case marks.
enum class CaseMode { None, Upper, Lower };

// What a picture character of an edit mask stands for in a QLineEdit mask,
// and which typed characters it takes.
struct MaskCharRule {
    QChar mask;
    QChar qt;
    bool (*accepts)(QChar);
};

bool isDigit(QChar c) { return c.isDigit(); }
bool isDigitOrSign(QChar c) { return c.isDigit() || c == u'+' || c == u'-'; }
bool isLetter(QChar c) { return c.isLetter(); }
bool isLetterOrDigit(QChar c) { return c.isLetterOrNumber(); }
bool isAny(QChar c) { return !c.isNull(); }

// '0' and '9' look swapped but are not: in the edit mask '0' is a required digit and '9' an
// optional one, while QLineEdit has it the other way round. The letter pairs follow the same
// split, upper case being required.
const MaskCharRule kMaskChars[] = {
    {u'0', u'9', isDigit},        {u'9', u'0', isDigit},         {u'#', u'#', isDigitOrSign},
    {u'L', u'A', isLetter},       {u'l', u'a', isLetter},        {u'A', u'N', isLetterOrDigit},
    {u'a', u'n', isLetterOrDigit}, {u'C', u'X', isAny},          {u'c', u'x', isAny},
};

// Characters that mean something in a QLineEdit mask and so must be escaped
// when the edit mask uses them as literals.
const QString kQtMeta = QStringLiteral("AaNnXx90Dd#HhBb<>!\\[]{};");

// Returns a pointer into the static table, so slots may keep it for good. nullptr means that the
// character stands for itself.
const MaskCharRule *ruleFor(QChar c)
{
    for (const auto &r : kMaskChars)
        if (r.mask == c)
            return &r;
    return nullptr;
}

// One position of the picture. caseMode is the mode in force at that point and is recorded for
// literals too, though only typed characters are converted.
struct Slot {
    const MaskCharRule *rule = nullptr; // nullptr: literal
    QChar ch;                           // the literal, or the picture character
    CaseMode caseMode = CaseMode::None;
    bool literal() const { return rule == nullptr; }
};

// The defaults hold when the mask has no part after the picture: literals are saved and the blank
// is '_'.
struct ParsedMask {
    QString picture;
    bool saveLiterals = true;
    QChar blank = u'_';
    QList<Slot> items;
};

// Example: "00/00;0;*" gives the picture "00/00", saveLiterals false and the blank '*'. Missing or
// empty fields keep their defaults.
ParsedMask parseMask(const QString &mask)
{
    ParsedMask m;
    int i = 0;
    // The picture runs up to the first ';' that is not escaped.
    for (; i < mask.size(); ++i) {
        // Skips the escaped character, so an escaped ';' stays in the picture. A backslash at the
        // very end escapes nothing and becomes a literal itself.
        if (mask[i] == u'\\' && i + 1 < mask.size()) {
            ++i;
            continue;
        }
        if (mask[i] == u';')
            break;
    }
    m.picture = mask.left(i);
    if (i < mask.size()) {
        const QString rest = mask.mid(i + 1);
        if (!rest.isEmpty() && rest[0] != u';')
            m.saveLiterals = rest[0] != u'0';
        const int sep = rest.indexOf(u';');
        if (sep >= 0 && sep + 1 < rest.size())
            m.blank = rest[sep + 1];
    }

    CaseMode mode = CaseMode::None;
    const QString &p = m.picture;
    for (int k = 0; k < p.size(); ++k) {
        const QChar c = p[k];
        if (c == u'\\' && k + 1 < p.size()) {
            m.items.append({nullptr, p[++k], mode});
        } else if (c == u'>' || c == u'<') {
            const QChar other = c == u'>' ? u'<' : u'>';
            // "<>" or "><" ends case conversion. Both characters are consumed together, or the
            // second would switch on the opposite mode.
            if (k + 1 < p.size() && p[k + 1] == other) {
                mode = CaseMode::None;
                ++k;
            } else {
                mode = c == u'>' ? CaseMode::Upper : CaseMode::Lower;
            }
        } else if (c == u'!') {
            // Blank alignment of optional characters: nothing to convert.
        } else if (c == u'_') {
            m.items.append({nullptr, u' ', mode});
        } else {
            m.items.append({ruleFor(c), c, mode});
        }
    }
    return m;
}

QChar applyCase(QChar c, CaseMode mode)
{
    switch (mode) {
    case CaseMode::Upper: return c.toUpper();
    case CaseMode::Lower: return c.toLower();
    case CaseMode::None: break;
    }
    return c;
}

// Lets stripLiterals() tell a separator that comes early from a character that is merely wrong for
// its position.
bool isLiteralAhead(const QList<Slot> &items, int from, QChar c)
{
    for (int j = from; j < items.size(); ++j)
        if (items[j].literal() && items[j].ch == c)
            return true;
    return false;
}

} // namespace

// Example: ">LL-00;0;_" becomes ">AA-99;_". The literal flag has no place in a QLineEdit mask;
// callers get it from maskSavesLiterals().
QString delphiMaskToQt(const QString &delphiMask)
{
    const ParsedMask m = parseMask(delphiMask);
    if (m.items.isEmpty())
        return {};
    QString out;
    CaseMode mode = CaseMode::None;
    for (const Slot &s : m.items) {
        // A mark is written only when the mode changes, since in a QLineEdit mask it holds until
        // the next one. '!' switches conversion off.
        if (s.caseMode != mode) {
            static const QChar marks[] = {u'!', u'>', u'<'};
            out += marks[int(s.caseMode)];
            mode = s.caseMode;
        }
        if (!s.literal()) {
            out += s.rule->qt;
        } else {
            if (kQtMeta.contains(s.ch))
                out += u'\\';
            out += s.ch;
        }
    }
    out += u';';
    out += m.blank;
    return out;
}

bool maskSavesLiterals(const QString &delphiMask) { return parseMask(delphiMask).saveLiterals; }

struct MaskFormatter::Parsed : ParsedMask {};

MaskFormatter::MaskFormatter(const QString &delphiMask) : m(std::make_unique<const Parsed>(Parsed{parseMask(delphiMask)})) {}

MaskFormatter::~MaskFormatter() = default;

// Example: "123456" with "000.000;0;_" gives "123.456", while "123" stays "123", because the loop
// ends before a literal that no character follows. When the mask saves literals, the text already
// contains them, so a literal slot copies one character of the text instead of inserting its own.
QString MaskFormatter::apply(const QString &text) const
{
    if (m->items.isEmpty() || text.isEmpty())
        return text;
    QString out;
    int i = 0;
    for (const Slot &s : m->items) {
        if (i >= text.size())
            break;
        if (s.literal() && !m->saveLiterals) {
            out += s.ch;
            continue;
        }
        out += s.literal() ? text[i] : applyCase(text[i], s.caseMode);
        ++i;
    }
    out += text.mid(i); // longer than the mask: keep the rest, nothing is lost
    return out;
}

// Does the work of apply() on bytes, without building a QString. It returns false at the first
// non-ASCII character in the text or in an inserted literal; out then holds unfinished data and
// must not be used.
bool MaskFormatter::applyAscii(QByteArrayView text, QByteArray &out) const
{
    const qsizetype n = text.size();
    out.resize(n + m->items.size()); // at most every literal and every character
    char *o = out.data();
    qsizetype i = 0;
    for (const Slot &s : m->items) {
        if (i >= n)
            break;
        if (s.literal() && !m->saveLiterals) {
            if (s.ch.unicode() >= 0x80)
                return false;
            *o++ = char(s.ch.unicode());
            continue;
        }
        char c = text[i++];
        if (uchar(c) >= 0x80)
            return false;
        if (!s.literal() && s.caseMode == CaseMode::Upper && c >= 'a' && c <= 'z')
            c = char(c - 'a' + 'A');
        else if (!s.literal() && s.caseMode == CaseMode::Lower && c >= 'A' && c <= 'Z')
            c = char(c - 'A' + 'a');
        *o++ = c;
    }
    // Longer than the mask: the rest as it is, as apply() keeps it.
    for (; i < n; ++i) {
        if (uchar(text[i]) >= 0x80)
            return false;
        *o++ = text[i];
    }
    // Cuts the buffer from its upper bound down to the bytes actually written.
    out.resize(o - out.data());
    return true;
}

QString applyMask(const QString &text, const QString &delphiMask) { return MaskFormatter(delphiMask).apply(text); }

QString stripLiterals(const QString &text, const QString &delphiMask)
{
    const ParsedMask m = parseMask(delphiMask);
    if (m.items.isEmpty())
        return text;
    auto isBlank = [&](QChar c) { return c == m.blank || c == u' '; };
    // With saved literals the separators belong to the value, so only blanks at the end are
    // removed.
    if (m.saveLiterals) {
        QString out = text;
        while (!out.isEmpty() && isBlank(out.back()))
            out.chop(1);
        return out;
    }
    QString out;
    int i = 0;
    for (int j = 0; j < m.items.size() && i < text.size(); ++j) {
        const Slot &s = m.items[j];
        const QChar c = text[i];
        if (s.literal()) {
            if (c == s.ch)
                ++i;
            continue;
        }
        if (isBlank(c)) {
            // Example: with "000.000;0;_" the text "12.456" gives "12456". The third position
            // meets '.', which is no digit but is a literal further on, so the position is passed
            // over without consuming it, and the literal slot then takes it.
            ++i; // an empty position
        } else if (!s.rule->accepts(c) && isLiteralAhead(m.items, j + 1, c)) {
            // The position was left empty and its blank already removed.
        } else {
            out += c;
            ++i;
        }
    }
    out += text.mid(i);
    return out;
}

// ---- TDBPicture ----

TDBPicture::TDBPicture(const QString &mask)
{
    // Each run of typed positions between literals is a level: "9.99.999" gives lengths 1, 2 and
    // 3. A literal that follows another one adds no empty level but is still remembered as a
    // separator for bare().
    const ParsedMask m = parseMask(mask);
    m_picture = m.picture;
    int run = 0;
    for (const Slot &s : m.items) {
        if (!s.literal()) {
            ++run;
            continue;
        }
        m_separators.insert(s.ch);
        if (run > 0) {
            m_levels.append(run);
            m_afterLevel.append(s.ch);
            run = 0;
        }
    }
    if (run > 0) {
        m_levels.append(run);
        // The last level has no separator after it; the null character keeps both lists the same
        // length.
        m_afterLevel.append(QChar());
    }
}

// Levels count from 1; any other number gives 0 rather than reading outside the list.
int TDBPicture::levelLength(int level) const
{
    return level >= 1 && level <= GetTtNiveis() ? m_levels[level - 1] : 0;
}

int TDBPicture::cumulativeLength(int level) const
{
    int total = 0;
    for (int l = 1; l <= level && l <= GetTtNiveis(); ++l)
        total += m_levels[l - 1];
    return total;
}

// Only a code that ends exactly at a level boundary has a level. With lengths 1, 2 and 3, "123" is
// level 2, while "12" and an empty code give 0.
int TDBPicture::levelOf(const QString &bareCode) const
{
    const int len = int(bareCode.size());
    for (int l = 1; l <= GetTtNiveis() && len > 0; ++l)
        if (cumulativeLength(l) == len)
            return l;
    return 0;
}

QString TDBPicture::format(const QString &bareCode) const
{
    QString out;
    int i = 0;
    for (int l = 0; l < m_levels.size() && i < bareCode.size(); ++l) {
        out += bareCode.mid(i, m_levels[l]);
        i += m_levels[l];
        // The separator is added only if more characters follow, so a code that ends at a level
        // has none trailing: with "9.99.999", "123" gives "1.23" and "1234" gives "1.23.4".
        if (i < bareCode.size() && !m_afterLevel[l].isNull())
            out += m_afterLevel[l];
    }
    out += bareCode.mid(i);
    return out;
}

QString TDBPicture::bare(const QString &text) const
{
    QString out;
    out.reserve(text.size());
    for (QChar c : text)
        if (c != u' ' && c != u'_' && !m_separators.contains(c))
            out += c;
    return out;
}

// ---- code pictures of the shell ----

QString DBPict(int type)
{
    const QString picture = parseMask(shell().dbPict(type)).picture;
    // Only the picture of the shell's mask is kept. The fixed tail makes literals unsaved and '_'
    // the blank, whatever the shell's own tail says.
    return picture.isEmpty() ? QString() : picture + QStringLiteral(";0;_");
}

TDBPicture *DBPictObj(int type)
{
    // Keyed by picture, not by type, so types with equal pictures share one object and a changed
    // picture gets a new one. The cache owns the objects and never drops them: callers may keep
    // the pointer but must not delete it.
    static std::map<QString, std::unique_ptr<TDBPicture>> cache;
    const QString picture = parseMask(shell().dbPict(type)).picture;
    auto &slot = cache[picture];
    if (!slot)
        slot = std::make_unique<TDBPicture>(picture);
    return slot.get();
}

} // namespace kit

namespace kit {

namespace {

// One position of a QLineEdit input mask: an input slot with its mask
// character, or a literal.
struct QtSlot {
    QChar ch;
    bool input = false;
};

struct QtMask {
    QList<QtSlot> positions;
    QChar blank = u' ';
};

QtMask parseQtMask(const QString &qtMask)
{
    static const QString inputChars = QStringLiteral("AaNnXx90Dd#HhBb");
    QtMask m;
    int i = 0;
    for (; i < qtMask.size(); ++i) {
        const QChar c = qtMask[i];
        if (c == u';')
            break;
        if (c == u'\\' && i + 1 < qtMask.size())
            m.positions.append({qtMask[++i], false});
        else if (c == u'>' || c == u'<' || c == u'!' || c == u'[' || c == u']' || c == u'{' || c == u'}')
            continue;
        else
            m.positions.append({c, inputChars.contains(c)});
    }
    if (i + 1 < qtMask.size())
        m.blank = qtMask[i + 1];
    return m;
}

bool qtSlotTakes(QChar slot, QChar c)
{
    switch (slot.unicode()) {
    case 'A': case 'a': return c.isLetter();
    case 'N': case 'n': return c.isLetterOrNumber();
    case 'X': case 'x': return c.isPrint();
    case '9': case '0': case 'd': return c.isDigit();
    case 'D': return c.isDigit() && c != u'0';
    case '#': return c.isDigit() || c == u'+' || c == u'-';
    case 'H': case 'h': return QStringLiteral("0123456789abcdefABCDEF").contains(c);
    case 'B': case 'b': return c == u'0' || c == u'1';
    default: return false;
    }
}

} // namespace

bool inputMaskTakes(const QString &qtMask, int pos, QChar ch)
{
    const QtMask m = parseQtMask(qtMask);
    for (int i = qMax(0, pos); i < m.positions.size(); ++i) {
        const QtSlot &s = m.positions[i];
        if (s.input ? qtSlotTakes(s.ch, ch) : s.ch == ch)
            return true;
    }
    return false;
}

int firstBlankPosition(const QString &qtMask, const QString &shown)
{
    const QtMask m = parseQtMask(qtMask);
    for (int i = 0; i < m.positions.size() && i < shown.size(); ++i)
        if (m.positions[i].input && shown[i] == m.blank)
            return i;
    return int(qMin(shown.size(), qsizetype(m.positions.size())));
}

} // namespace kit
