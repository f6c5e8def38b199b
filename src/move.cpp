// Square names: the squares of a move's text and of a FEN's en-passant field.
#include "move.h"

void square_to_text(int square, char* buffer) {
    if (square < 0 || square >= 64) {
        buffer[0] = '-';
        buffer[1] = 0;
        return;
    }
    buffer[0] = char('a' + file_of(square));
    buffer[1] = char('1' + rank_of(square));
    buffer[2] = 0;
}

int square_from_text(std::string_view text) {
    if (text.size() < 2 || text[0] < 'a' || text[0] > 'h' || text[1] < '1' || text[1] > '8') return NO_SQUARE;
    return (text[0] - 'a') + 8 * (text[1] - '1');
}
