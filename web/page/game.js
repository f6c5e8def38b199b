// The game the page shows: a start position and the moves played from it, with the rules,
// SAN, PGN and the game's end from the chess library. No page state here.
import { Chess, castlingSide, normalizeMove } from 'chessops/chess';
import { parseFen, makeFen, INITIAL_FEN } from 'chessops/fen';
import { makeSanAndPlay, parseSan } from 'chessops/san';
import { parseUci, makeSquare, kingCastlesTo } from 'chessops/util';
import { parsePgn, makePgn, defaultGame, extend, startingPosition, setStartingPosition } from 'chessops/pgn';

export { INITIAL_FEN };

const FEN_ERRORS = {
  ERR_FEN: 'it needs placement, side to move, castling and en-passant fields',
  ERR_BOARD: 'the placement is not 8 ranks of 8 squares',
  ERR_TURN: 'the side to move is not w or b',
  ERR_CASTLING: 'the castling field does not fit the rooks and kings',
  ERR_EP_SQUARE: 'the en-passant square is not a square',
  ERR_HALFMOVES: 'the halfmove clock is not a number',
  ERR_FULLMOVES: 'the move number is not a number',
  ERR_EMPTY: 'the board is empty',
  ERR_KINGS: 'each side needs one king',
  ERR_OPPOSITE_CHECK: 'the side not to move is in check',
  ERR_PAWNS_ON_BACKRANK: 'a pawn stands on the first or last rank',
  ERR_IMPOSSIBLE_CHECK: 'the check cannot have come from a legal move',
};

const explain = (error) => FEN_ERRORS[error.message] || error.message;

// { pos } or { error } for a FEN typed or pasted by the user.
export function positionFromFen(text) {
  const setup = parseFen(String(text).trim());
  if (setup.isErr) return { error: 'invalid FEN: ' + explain(setup.error) };
  const pos = Chess.fromSetup(setup.value);
  if (pos.isErr) return { error: 'invalid FEN: ' + explain(pos.error) };
  return { pos: pos.value };
}

export const fenOf = (pos) => makeFen(pos.toSetup());

// A game: `positions[i]` is the position after i moves, `moves[i]` the i-th move with its
// SAN and the UCI text the engine reads (castling as the king's two-square move).
export function newGame(pos) {
  return { startFen: fenOf(pos), positions: [pos], moves: [] };
}

export function engineUci(pos, move) {
  const side = castlingSide(pos, move);
  const to = side ? kingCastlesTo(pos.turn, side) : move.to;
  return makeSquare(move.from) + makeSquare(to) + (move.promotion ? move.promotion[0] : '');
}

// The move from UCI text (either castling form) if it is legal where `pos` stands.
export function legalMove(pos, uci) {
  const move = parseUci(uci);
  if (!move || move.drop) return null;
  const normal = normalizeMove(pos, move);
  if (move.promotion === 'king') return null;
  return pos.isLegal(normal) ? normal : null;
}

// The game with `move` played after the first `ply` moves (later moves dropped).
export function playMove(game, ply, move) {
  const before = game.positions[ply];
  const after = before.clone();
  const uci = engineUci(before, move);
  const san = makeSanAndPlay(after, move);
  return {
    startFen: game.startFen,
    positions: [...game.positions.slice(0, ply + 1), after],
    moves: [...game.moves.slice(0, ply), { uci, san }],
  };
}

// The game from UCI moves after a FEN; null when one of them is not legal.
export function gameFromMoves(pos, ucis) {
  let game = newGame(pos);
  for (const uci of ucis) {
    const move = legalMove(game.positions[game.moves.length], uci);
    if (!move) return null;
    game = playMove(game, game.moves.length, move);
  }
  return game;
}

// SAN of a line of UCI moves from `pos`, as far as they are legal.
export function sanLine(pos, ucis) {
  const at = pos.clone();
  const sans = [];
  for (const uci of ucis) {
    const move = legalMove(at, uci);
    if (!move) break;
    sans.push(makeSanAndPlay(at, move));
  }
  return sans;
}

const repetitionKey = (pos) => makeFen(pos.toSetup(), { epd: true });

// How the game stands after `ply` moves: { result, text } once it has ended (result as in
// PGN), else null. Repetition counts the positions since the last capture or pawn move.
export function gameEnd(game, ply) {
  const pos = game.positions[ply];
  const winner = pos.turn === 'white' ? 'Black' : 'White';
  if (pos.isCheckmate()) {
    return { result: winner === 'White' ? '1-0' : '0-1', text: `Checkmate: ${winner} wins` };
  }
  if (pos.isStalemate()) return { result: '1/2-1/2', text: 'Stalemate: a draw' };
  if (pos.isInsufficientMaterial()) return { result: '1/2-1/2', text: 'Draw: neither side can mate' };
  if (pos.halfmoves >= 100) return { result: '1/2-1/2', text: 'Draw by the fifty-move rule' };
  const key = repetitionKey(pos);
  let seen = 0;
  for (let i = ply; i >= 0 && i >= ply - pos.halfmoves; --i) {
    if (repetitionKey(game.positions[i]) === key) ++seen;
  }
  if (seen >= 3) return { result: '1/2-1/2', text: 'Draw by threefold repetition' };
  return null;
}

export function pgnOf(game) {
  const pgn = defaultGame();
  pgn.headers.set('Event', 'Quarvint analysis');
  pgn.headers.set('Date', new Date().toISOString().slice(0, 10).replace(/-/g, '.'));
  if (game.startFen !== INITIAL_FEN) setStartingPosition(pgn.headers, game.positions[0]);
  const end = gameEnd(game, game.moves.length);
  pgn.headers.set('Result', end ? end.result : '*');
  extend(pgn.moves, game.moves.map((m) => ({ san: m.san })));
  return makePgn(pgn);
}

// { game } from the first game of a PGN text (its main line), or { error }.
export function gameFromPgn(text) {
  const games = parsePgn(String(text));
  if (!games.length) return { error: 'no game in the PGN' };
  const start = startingPosition(games[0].headers);
  if (start.isErr) return { error: 'the PGN\'s FEN header: ' + explain(start.error) };
  let game = newGame(start.value);
  for (const node of games[0].moves.mainline()) {
    const pos = game.positions[game.moves.length];
    const move = parseSan(pos, node.san);
    if (!move) return { error: `illegal move in the PGN: ${node.san} (move ${pos.fullmoves})` };
    game = playMove(game, game.moves.length, move);
  }
  if (!game.moves.length && !games[0].headers.has('FEN')) return { error: 'no moves in the PGN' };
  return { game };
}
