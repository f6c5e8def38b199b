#include "hash.h"

#include <new>
#include "score.h"

HashEntry* hash_table;
uint64_t hash_count;
int32_t hash_date;


namespace {

// data word: score 0-15, eval 16-31, move 32-47, depth 48-55, bound 56-57, date 58-63.
uint64_t pack_data(int score, int eval, Move move, int depth, int bound, int date) {
    return uint64_t(uint16_t(int16_t(score))) | uint64_t(uint16_t(int16_t(eval))) << 16 |
           uint64_t(move) << 32 | uint64_t(uint8_t(int8_t(depth))) << 48 |
           uint64_t(bound & 3) << 56 | uint64_t(date & 63) << 58;
}

int data_depth(uint64_t data) { return int8_t(uint8_t(data >> 48)); }
int data_date(uint64_t data) { return int(data >> 58); }
int current_date() { return hash_date & 63; }

HashEntry& slot_of(uint64_t key) { return hash_table[key & (hash_count - 1)]; }

void zero_entries(HashEntry* table, uint64_t count) {
    for (uint64_t i = 0; i < count; ++i) {
        table[i].key.store(0, std::memory_order_relaxed);
        table[i].data.store(0, std::memory_order_relaxed);
    }
}

}  // namespace

bool hash_resize(uint64_t mb) {
    constexpr uint64_t MAX_MB = uint64_t(1) << 20;
    if (mb == 0 || mb > MAX_MB) return false;
    uint64_t count = mb << 16;
    // The new block comes first so a failed allocation leaves the old table in service.
    HashEntry* table = new (std::nothrow) HashEntry[count];
    if (!table) return false;
    zero_entries(table, count);
    delete[] hash_table;
    hash_table = table;
    hash_count = count;
    return true;
}

void hash_clear() { zero_entries(hash_table, hash_count); }

bool hash_probe(uint64_t key, int ply, HashHit& hit) {
    HashEntry& e = slot_of(key);
    uint64_t k = e.key.load(std::memory_order_relaxed);
    uint64_t d = e.data.load(std::memory_order_relaxed);
    // The key word holds the key xor the data word: a slot that another thread is writing
    // half-way, one word old and one new, fails the check instead of answering for another
    // position. An all-zero data word is an empty slot, whatever its key says.
    if ((k ^ d) != key || d == 0) return false;
    hit.score = score_from_hash(int16_t(uint16_t(d)), ply);
    hit.eval = int16_t(uint16_t(d >> 16));
    hit.move = Move(d >> 32);
    hit.depth = data_depth(d);
    hit.bound = int((d >> 56) & 3);
    return true;
}

void hash_store(uint64_t key, int ply, int depth, int score, int eval, Move move, int bound) {
    HashEntry& e = slot_of(key);
    uint64_t old = e.data.load(std::memory_order_relaxed);
    // Only a deeper result of this search protects a slot; the key is not consulted.
    if (data_date(old) == current_date() && data_depth(old) > depth) return;
    uint64_t data = pack_data(score_to_hash(score, ply), eval, move, depth, bound, current_date());
    e.key.store(key ^ data, std::memory_order_relaxed);
    e.data.store(data, std::memory_order_relaxed);
}

int hash_usage() {
    uint64_t sample = hash_count < 1000 ? hash_count : 1000;
    int used = 0;
    for (uint64_t i = 0; i < sample; ++i) {
        if (hash_table[i].key.load(std::memory_order_relaxed) != 0 &&
            data_date(hash_table[i].data.load(std::memory_order_relaxed)) == current_date())
            ++used;
    }
    return used;
}

// Mate and table scores are kept relative to the node in the table, so that a transposition
// met at another ply reads the right distance to the mate or the table result.
int score_to_hash(int score, int ply) {
    if (score >= TABLE_WIN_BOUND) return score + ply;
    if (score <= -TABLE_WIN_BOUND) return score - ply;
    return score;
}

int score_from_hash(int score, int ply) {
    if (score >= TABLE_WIN_BOUND) return score - ply;
    if (score <= -TABLE_WIN_BOUND) return score + ply;
    return score;
}
