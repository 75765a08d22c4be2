#pragma once
// Column widths of a TNewDBGrid that show their values. A column is at least
// as wide as its title and as the widest value it can show: every code at its
// picture's full length, a short code at its field's size, and the widest
// text among the rows shown first, all measured with the font in use; never
// narrower than the width the page declares. The last column takes the rest
// of the grid's width.
//
// A width set otherwise (the person dragging a title's edge, the layout kept
// for this user restored, a page's own code) is the person's: it stays
// through reloads, and only such widths are kept between sessions (the base
// form saves widthSetByUser); the other columns keep fitting their values.
//
// The grid holds a ColumnFit while it applies its columns (added, data
// loaded); nothing else needs to call this.

namespace kit {

class TNewDBGrid;

// While it lives, the grid's own width changes are not the person's; when it
// ends, every visible column gets its fitted width, or the person's.
class ColumnFit {
public:
    explicit ColumnFit(TNewDBGrid &grid);
    ~ColumnFit();
    ColumnFit(const ColumnFit &) = delete;
    ColumnFit &operator=(const ColumnFit &) = delete;

private:
    TNewDBGrid &m_grid;
    bool m_outer;
};

// The width a column fits in (pixels), whatever the person set.
int fittedWidth(const TNewDBGrid &grid, int column);
// The width the person gave column, 0 when none.
int widthSetByUser(const TNewDBGrid &grid, int column);

} // namespace kit
