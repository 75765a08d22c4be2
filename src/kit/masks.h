#pragma once
// Edit masks and code pictures.
//
// Edit masks are written "picture;saveLiterals;blank" ("9999;0; ", ">a;0; ",
// "99;1; ", "9.9.99.999.9999;0;_"). Picture characters: 0 required digit,
// 9 optional digit, # optional digit or sign, L/l letter required/optional,
// A/a letter or digit required/optional, C/c any character required/optional,
// > upper case, < lower case, <> no case conversion, \ takes the next character
// literally, ! (blank alignment) is ignored, '_' stands for a blank; everything
// else is a literal. saveLiterals "0" means the stored value holds only the
// typed characters; missing means literals are stored. blank defaults to '_'.
//
// A code picture ("9.9.99.999.9999") is a row of character groups separated by
// literals; each group is one level of the code tree. Codes are stored bare,
// without the separators.

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QSet>
#include <QString>

#include <memory>

namespace kit {

// QLineEdit input mask for a mask written as above ("" for an empty mask).
QString delphiMaskToQt(const QString &delphiMask);
// True when the stored value keeps the mask's literals ("99;1; ", or no flag).
bool maskSavesLiterals(const QString &delphiMask);
// Stored value -> text as shown/edited (literals inserted when they are not
// stored, case conversion applied). Empty text stays empty.
QString applyMask(const QString &text, const QString &delphiMask);
// applyMask for many values of one mask, parsed once (a search list shows a
// column of codes through their picture).
class MaskFormatter {
public:
    explicit MaskFormatter(const QString &delphiMask);
    ~MaskFormatter();
    QString apply(const QString &text) const; // what applyMask answers
    // The same for an ASCII text, written as ASCII into out (its storage kept
    // from call to call); false, with out undefined, when text or the mask's
    // literals are not ASCII.
    bool applyAscii(QByteArrayView text, QByteArray &out) const;

private:
    struct Parsed;
    std::unique_ptr<const Parsed> m;
};

// Whether a QLineEdit with that input mask takes the character ch typed at
// position pos: some input position from pos on accepts it, or a literal from
// pos on is that character (typing a separator moves past it). A line edit
// refusing a character first removes its selection, so callers refuse such a
// key before the line edit sees it.
bool inputMaskTakes(const QString &qtMask, int pos, QChar ch);
// The first input position of a masked line edit's displayText() still
// holding the mask's blank; the text's length when every position is filled.
int firstBlankPosition(const QString &qtMask, const QString &shown);

// Edited text -> stored value (literals and blanks removed when they are not
// stored; otherwise the text with trailing blanks trimmed).
QString stripLiterals(const QString &text, const QString &delphiMask);

class TDBPicture {
public:
    // mask: a picture ("9.9.99") or an edit mask ("9.9.99;0;_").
    explicit TDBPicture(const QString &mask);

    const QString &picture() const { return m_picture; }
    int GetTtNiveis() const { return int(m_levels.size()); } // number of levels
    int levelLength(int level) const;      // 1-based; 0 outside 1..GetTtNiveis()
    int cumulativeLength(int level) const; // length of a code of that level; 0 for level 0
    int totalLength() const { return cumulativeLength(GetTtNiveis()); }
    // Level whose cumulative length equals bareCode's length; 0 when none.
    int levelOf(const QString &bareCode) const;
    // bareCode with the separators put back ("1234" -> "1.2.34" for "9.9.99").
    QString format(const QString &bareCode) const;
    // Removes the picture's separators and all blanks (' ' and '_').
    QString bare(const QString &text) const;
    const QSet<QChar> &separators() const { return m_separators; }

private:
    QString m_picture;
    QList<int> m_levels;      // length of each level
    QList<QChar> m_afterLevel; // separator following each level (last is null)
    QSet<QChar> m_separators;
};

// Edit mask of codes of a picture type (0 product, 2 ledger account): the
// shell's picture with literals not saved and '_' as blank, "<picture>;0;_".
QString DBPict(int type);
// Descriptor of that picture, owned by the kit (one per picture text).
TDBPicture *DBPictObj(int type);

} // namespace kit
