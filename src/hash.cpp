#include "hash.h"
HashEntry* hash_table;
uint64_t hash_count;
int32_t hash_date;
bool hash_resize(uint64_t) { return true; }  // STUB
void hash_clear() {}  // STUB
bool hash_probe(uint64_t, int, HashHit&) { return false; }  // STUB
void hash_store(uint64_t, int, int, int, int, Move, int) {}  // STUB
int hash_usage() { return 0; }  // STUB
int score_to_hash(int s, int) { return s; }  // STUB
int score_from_hash(int s, int) { return s; }  // STUB
