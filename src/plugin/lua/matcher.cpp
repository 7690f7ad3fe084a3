/*
 * Implements the Lua string functions `find`, `match`, `gmatch` and `gsub`, charging their work to
 * the machine's tick budget. The charge is needed because the count hook sees only Lua
 * instructions, and a long backtracking match executes none. Each function prepares a
 * `MatchState`, tries `match` at successive positions and turns the captures into Lua values.
 * `match` walks the pattern and recurses where it may have to backtrack; captures live in the
 * shared state and are undone on failure. Subject and pattern are raw pointers, so their Lua
 * strings must stay reachable while a state is in use.
 */
#include "plugin/lua/matcher.hpp"

#include <cctype>
#include <cstddef>
#include <cstring>
#include <new>

#include "plugin/lua/machine.hpp"

namespace quorv::plugin::lua {

namespace {

constexpr int kMaxCaptures = 32;
constexpr int kMaxMatchDepth = 200;
constexpr char kEscape = '%';
constexpr const char* kSpecials = "^$*+?.([%-";
// Negative lengths mark captures without text: one still open, and one that records only a
// position.
constexpr std::ptrdiff_t kCapUnfinished = -1;
constexpr std::ptrdiff_t kCapPosition = -2;
// Steps charged in one go (a tick is kMatchStepsPerTick of them).
constexpr int kStepBatch = 16;

struct Capture {
    const char* init = nullptr;
    std::ptrdiff_t len = 0;
};

// `level` counts the captures opened so far, closed ones included, and only the slots below it
// mean anything. `matchdepth` is the recursion still allowed, and `steps` is the work not yet
// charged.
struct MatchState {
    const char* src_init = nullptr;
    const char* src_end = nullptr;
    const char* p_end = nullptr;
    lua_State* L = nullptr;
    int matchdepth = 0;
    int level = 0;
    int steps = 0;
    Capture capture[kMaxCaptures];

    void step() {
        if (++steps >= kStepBatch) {
            Machine::of(L).charge_steps(L, steps);
            steps = 0;
        }
    }
    // Charges an unfinished batch. Without it a match of fewer than 16 steps would cost nothing;
    // with it, two matches of 5 steps make one tick, as the machine keeps the remainder.
    void flush() {
        if (steps > 0) Machine::of(L).charge_steps(L, steps);
        steps = 0;
    }
};

const char* match(MatchState* ms, const char* s, const char* p);

// Gives a 1-based start, counting negative positions from the end: for length 5, -3 gives 5 - 3 +
// 1 = 3, while -9 and 0 give 1. A result past the end is left to the caller.
std::size_t posrelat_start(lua_Integer pos, std::size_t len) {
    if (pos > 0) return static_cast<std::size_t>(pos);
    if (pos == 0) return 1;
    if (pos < -static_cast<lua_Integer>(len)) return 1;
    return len + static_cast<std::size_t>(pos) + 1;
}

// Turns the digit character into an index: '1' gives 0. '0' gives -1 and is refused, as is a
// capture not yet opened or still open.
int check_capture(MatchState* ms, int l) {
    l -= '1';
    if (l < 0 || l >= ms->level || ms->capture[l].len == kCapUnfinished)
        return luaL_error(ms->L, "invalid capture index %%%d", l + 1);
    return l;
}

int capture_to_close(MatchState* ms) {
    int level = ms->level;
    for (level--; level >= 0; level--)
        if (ms->capture[level].len == kCapUnfinished) return level;
    return luaL_error(ms->L, "invalid pattern capture");
}

// Returns the place just after one single-character item, where a repetition sign may stand: for
// `[a-z]+` that is the `+`.
const char* class_end(MatchState* ms, const char* p) {
    switch (*p++) {
        case kEscape:
            if (p == ms->p_end) luaL_error(ms->L, "malformed pattern (ends with '%%')");
            return p + 1;
        case '[':
            if (*p == '^') p++;
            // The body runs before the test, so a `]` right after `[` or `[^` is a member: `[]]`
            // is a set holding `]`.
            do {
                if (p == ms->p_end) luaL_error(ms->L, "malformed pattern (missing ']')");
                if (*(p++) == kEscape && p < ms->p_end) p++;
            } while (*p != ']');
            return p + 1;
        default:
            return p;
    }
}

// `c` is a byte value from 0 to 255, as the `<cctype>` functions require. An upper-case class
// letter inverts the result, so `%D` is a non-digit; a character that names no class stands for
// itself, as in `%.`.
bool match_class(int c, int cl) {
    bool res = false;
    switch (std::tolower(cl)) {
        case 'a':
            res = std::isalpha(c) != 0;
            break;
        case 'c':
            res = std::iscntrl(c) != 0;
            break;
        case 'd':
            res = std::isdigit(c) != 0;
            break;
        case 'g':
            res = std::isgraph(c) != 0;
            break;
        case 'l':
            res = std::islower(c) != 0;
            break;
        case 'p':
            res = std::ispunct(c) != 0;
            break;
        case 's':
            res = std::isspace(c) != 0;
            break;
        case 'u':
            res = std::isupper(c) != 0;
            break;
        case 'w':
            res = std::isalnum(c) != 0;
            break;
        case 'x':
            res = std::isxdigit(c) != 0;
            break;
        default:
            return cl == c;
    }
    if (std::isupper(cl) != 0) res = !res;
    return res;
}

// `p` is at the `[` and `ec` at the closing `]`. `sig` is what a hit returns, so `[^` flips both
// outcomes.
bool match_bracket_class(MatchState* ms, int c, const char* p, const char* ec) {
    bool sig = true;
    if (*(p + 1) == '^') {
        sig = false;
        p++;
    }
    while (++p < ec) {
        ms->step();
        if (*p == kEscape) {
            p++;
            if (match_class(c, static_cast<unsigned char>(*p))) return sig;
        } else if (*(p + 1) == '-' && (p + 2 < ec)) {
            // A range needs an upper bound before the `]`, so in `[a-]` the `-` is an ordinary
            // member.
            p += 2;
            if (static_cast<unsigned char>(*(p - 2)) <= c && c <= static_cast<unsigned char>(*p)) return sig;
        } else if (static_cast<unsigned char>(*p) == c) {
            return sig;
        }
    }
    return !sig;
}

bool single_match(MatchState* ms, const char* s, const char* p, const char* ep) {
    if (s >= ms->src_end) return false;
    const int c = static_cast<unsigned char>(*s);
    switch (*p) {
        case '.':
            return true;
        case kEscape:
            return match_class(c, static_cast<unsigned char>(*(p + 1)));
        case '[':
            return match_bracket_class(ms, c, p, ep - 1);
        default:
            return static_cast<unsigned char>(*p) == c;
    }
}

const char* match_balance(MatchState* ms, const char* s, const char* p) {
    if (p >= ms->p_end - 1) luaL_error(ms->L, "malformed pattern (missing arguments to '%%b')");
    if (*s != *p) return nullptr;
    const char b = *p;
    const char e = *(p + 1);
    int cont = 1;
    while (++s < ms->src_end) {
        ms->step();
        // The closing character is tested first, so equal delimiters end at the second one. For
        // `%b()` on `(a(b)c)d` the count goes 1, 2, 1, 0 and the result points at `d`.
        if (*s == e) {
            if (--cont == 0) return s + 1;
        } else if (*s == b) {
            cont++;
        }
    }
    return nullptr;
}

// Takes as many items as fit, then gives them back one by one until the rest matches. For `a*ab`
// on `aaab`, `i` reaches 3, the rest fails there, and `i` = 2 succeeds.
const char* max_expand(MatchState* ms, const char* s, const char* p, const char* ep) {
    std::ptrdiff_t i = 0;
    while (single_match(ms, s + i, p, ep)) {
        ms->step();
        i++;
    }
    while (i >= 0) {
        ms->step();
        const char* res = match(ms, (s + i), ep + 1);
        if (res != nullptr) return res;
        i--;
    }
    return nullptr;
}

// Tries the rest of the pattern first and takes another item only when that fails, so the shortest
// repetition wins.
const char* min_expand(MatchState* ms, const char* s, const char* p, const char* ep) {
    for (;;) {
        ms->step();
        const char* res = match(ms, s, ep + 1);
        if (res != nullptr) return res;
        if (single_match(ms, s, p, ep))
            s++;
        else
            return nullptr;
    }
}

// The rest of the pattern is matched from inside this call, so a failure can take the capture back
// before the caller tries another way.
const char* start_capture(MatchState* ms, const char* s, const char* p, std::ptrdiff_t what) {
    const int level = ms->level;
    if (level >= kMaxCaptures) luaL_error(ms->L, "too many captures");
    ms->capture[level].init = s;
    ms->capture[level].len = what;
    ms->level = level + 1;
    const char* res = match(ms, s, p);
    if (res == nullptr) ms->level--;
    return res;
}

// On failure the slot is marked open again, because an earlier choice may still close it at
// another place.
const char* end_capture(MatchState* ms, const char* s, const char* p) {
    const int l = capture_to_close(ms);
    ms->capture[l].len = s - ms->capture[l].init;
    const char* res = match(ms, s, p);
    if (res == nullptr) ms->capture[l].len = kCapUnfinished;
    return res;
}

const char* match_capture(MatchState* ms, const char* s, int l) {
    l = check_capture(ms, l);
    const auto len = static_cast<std::size_t>(ms->capture[l].len);
    ms->step();
    // The length test also turns away a position capture, whose -2 becomes a huge unsigned length,
    // before `memcmp` could use it.
    if (static_cast<std::size_t>(ms->src_end - s) >= len && std::memcmp(ms->capture[l].init, s, len) == 0)
        return s + len;
    return nullptr;
}

// Returns the end of the match, or null. Plain items are handled by looping, so a long literal
// pattern uses one level of recursion; captures and repetitions call `match` again for what
// follows them.
const char* match(MatchState* ms, const char* s, const char* p) {
    // The allowance starts at 200, so the 201st nested call raises.
    if (ms->matchdepth-- == 0) luaL_error(ms->L, "pattern too complex");
    while (p != ms->p_end) {
        ms->step();
        bool plain_default = false;
        switch (*p) {
            case '(':
                if (*(p + 1) == ')')
                    s = start_capture(ms, s, p + 2, kCapPosition);
                else
                    s = start_capture(ms, s, p + 1, kCapUnfinished);
                goto done;
            case ')':
                s = end_capture(ms, s, p + 1);
                goto done;
            case '$':
                // Only a `$` that ends the pattern is an anchor; elsewhere it is an ordinary
                // character.
                if ((p + 1) != ms->p_end) {
                    plain_default = true;
                    break;
                }
                s = (s == ms->src_end) ? s : nullptr;
                goto done;
            case kEscape:
                switch (*(p + 1)) {
                    case 'b':
                        s = match_balance(ms, s, p + 2);
                        if (s != nullptr) {
                            p += 4;
                            continue;
                        }
                        goto done;
                    case 'f': {
                        p += 2;
                        if (*p != '[') luaL_error(ms->L, "missing '[' after '%%f' in pattern");
                        const char* ep = class_end(ms, p);
                        // A frontier consumes nothing: the byte before must be outside the set and
                        // the byte here inside it. Both edges of the subject count as '\0', so
                        // `%f[%w]` matches at the start of `abc`.
                        const int previous =
                            (s == ms->src_init) ? '\0' : static_cast<unsigned char>(*(s - 1));
                        const int current = (s < ms->src_end) ? static_cast<unsigned char>(*s) : '\0';
                        if (!match_bracket_class(ms, previous, p, ep - 1) &&
                            match_bracket_class(ms, current, p, ep - 1)) {
                            p = ep;
                            continue;
                        }
                        s = nullptr;
                        goto done;
                    }
                    case '0':
                    case '1':
                    case '2':
                    case '3':
                    case '4':
                    case '5':
                    case '6':
                    case '7':
                    case '8':
                    case '9':
                        s = match_capture(ms, s, static_cast<unsigned char>(*(p + 1)));
                        if (s != nullptr) {
                            p += 2;
                            continue;
                        }
                        goto done;
                    default:
                        plain_default = true;
                        break;
                }
                break;
            default:
                plain_default = true;
                break;
        }
        if (plain_default) {
            const char* ep = class_end(ms, p);
            if (!single_match(ms, s, p, ep)) {
                // These signs allow zero repetitions, so the item is skipped and `s` kept; with
                // `+` or no sign the match fails.
                if (*ep == '*' || *ep == '?' || *ep == '-') {
                    p = ep + 1;
                    continue;
                }
                s = nullptr;
            } else {
                switch (*ep) {
                    case '?': {
                        const char* res = match(ms, s + 1, ep + 1);
                        if (res != nullptr) {
                            s = res;
                        } else {
                            p = ep + 1;
                            continue;
                        }
                        break;
                    }
                    case '+':
                        s = max_expand(ms, s + 1, p, ep);
                        break;
                    case '*':
                        s = max_expand(ms, s, p, ep);
                        break;
                    case '-':
                        s = min_expand(ms, s, p, ep);
                        break;
                    default:
                        s++;
                        p = ep;
                        continue;
                }
            }
        }
        goto done;
    }
done:
    // The ways out of the loop lead here to give the recursion level back. An early return would
    // shrink the allowance for later attempts, since `reprepstate` does not restore it.
    ms->matchdepth++;
    return s;
}

// With no captures, index 0 means the whole match from `s` to `e`. A position capture is pushed
// onto the stack as an integer instead, and the returned size, cast back to signed, is
// `kCapPosition`; callers must check for it.
std::size_t get_onecapture(MatchState* ms, int i, const char* s, const char* e, const char** cap) {
    if (i >= ms->level) {
        if (i != 0) luaL_error(ms->L, "invalid capture index %%%d", i + 1);
        *cap = s;
        return static_cast<std::size_t>(e - s);
    }
    const std::ptrdiff_t capl = ms->capture[i].len;
    *cap = ms->capture[i].init;
    if (capl == kCapUnfinished)
        luaL_error(ms->L, "unfinished capture");
    else if (capl == kCapPosition)
        lua_pushinteger(ms->L, (ms->capture[i].init - ms->src_init) + 1);
    return static_cast<std::size_t>(capl);
}

void push_onecapture(MatchState* ms, int i, const char* s, const char* e) {
    const char* cap = nullptr;
    const std::ptrdiff_t l = static_cast<std::ptrdiff_t>(get_onecapture(ms, i, s, e, &cap));
    if (l != kCapPosition) lua_pushlstring(ms->L, cap, static_cast<std::size_t>(l));
}

// A pattern without captures yields the whole match, unless `s` is null: `find` passes null
// because it has already pushed the two positions.
int push_captures(MatchState* ms, const char* s, const char* e) {
    const int nlevels = (ms->level == 0 && s != nullptr) ? 1 : ms->level;
    luaL_checkstack(ms->L, nlevels, "too many captures");
    for (int i = 0; i < nlevels; i++) push_onecapture(ms, i, s, e);
    return nlevels;
}

bool no_specials(const char* p, std::size_t l) {
    std::size_t upto = 0;
    do {
        // `strpbrk` stops at a zero byte, so a pattern with embedded zeros is searched piece by
        // piece.
        if (std::strpbrk(p + upto, kSpecials) != nullptr) return false;
        upto += std::strlen(p + upto) + 1;
    } while (upto <= l);
    return true;
}

const char* find_plain(MatchState& ms, const char* s1, std::size_t l1, const char* s2, std::size_t l2) {
    if (l2 == 0) return s1;
    if (l2 > l1) return nullptr;
    const char* init = nullptr;
    l2--;
    // `l1` becomes the number of places where the text can start: 5 bytes and a text of 2 leave 4.
    // This keeps `memcmp` inside the subject.
    l1 = l1 - l2;
    while (l1 > 0 && (init = static_cast<const char*>(std::memchr(s1, *s2, l1))) != nullptr) {
        ms.step();
        init++;
        if (std::memcmp(init, s2 + 1, l2) == 0) return init - 1;
        l1 -= static_cast<std::size_t>(init - s1);
        s1 = init;
    }
    return nullptr;
}

void prepstate(MatchState* ms, lua_State* L, const char* s, std::size_t ls, const char* p, std::size_t lp) {
    ms->L = L;
    ms->matchdepth = kMaxMatchDepth;
    ms->src_init = s;
    ms->src_end = s + ls;
    ms->p_end = p + lp;
}

void reprepstate(MatchState* ms) {
    ms->level = 0;
}

int str_find_aux(lua_State* L, bool find) {
    std::size_t ls = 0;
    std::size_t lp = 0;
    const char* s = luaL_checklstring(L, 1, &ls);
    const char* p = luaL_checklstring(L, 2, &lp);
    const std::size_t init = posrelat_start(luaL_optinteger(L, 3, 1), ls) - 1;
    // A start just after the last byte is allowed, so an empty pattern can match there: length 3
    // and position 4 give `init` 3.
    if (init > ls) {
        luaL_pushfail(L);
        return 1;
    }
    MatchState ms;
    prepstate(&ms, L, s, ls, p, lp);
    if (find && (lua_toboolean(L, 4) != 0 || no_specials(p, lp))) {
        const char* s2 = find_plain(ms, s + init, ls - init, p, lp);
        ms.flush();
        if (s2 != nullptr) {
            lua_pushinteger(L, (s2 - s) + 1);
            lua_pushinteger(L, static_cast<lua_Integer>(s2 - s) + static_cast<lua_Integer>(lp));
            return 2;
        }
    } else {
        const char* s1 = s + init;
        const bool anchor = (*p == '^');
        if (anchor) {
            p++;
            lp--;
            prepstate(&ms, L, s, ls, p, lp);
        }
        do {
            reprepstate(&ms);
            ms.step();
            const char* e = match(&ms, s1, p);
            if (e != nullptr) {
                ms.flush();
                if (find) {
                    // Lua's end position is inclusive: for `l+` in `hello` the offsets are 2 and
                    // 4, which gives 3 and 4.
                    lua_pushinteger(L, (s1 - s) + 1);
                    lua_pushinteger(L, e - s);
                    return push_captures(&ms, nullptr, nullptr) + 2;
                }
                return push_captures(&ms, s1, e);
            }
        } while (s1++ < ms.src_end && !anchor);
        ms.flush();
    }
    luaL_pushfail(L);
    return 1;
}

// Lives in a userdata that is given no finalizer, so a member that needs its destructor would
// never get it run.
struct GMatchState {
    const char* src = nullptr;
    const char* p = nullptr;
    const char* lastmatch = nullptr;
    MatchState ms;
};

int gmatch_aux(lua_State* L) {
    auto* gm = static_cast<GMatchState*>(lua_touserdata(L, lua_upvalueindex(3)));
    // The iterator may be called from a coroutine other than the one that created it, and results
    // and errors belong to the caller.
    gm->ms.L = L;
    for (const char* src = gm->src; src <= gm->ms.src_end; src++) {
        reprepstate(&gm->ms);
        gm->ms.step();
        const char* e = match(&gm->ms, src, gm->p);
        // An end equal to the last one is an empty match right after the previous match and is
        // passed over: `%a*` on `ab` yields `ab` once and then stops.
        if (e != nullptr && e != gm->lastmatch) {
            gm->ms.flush();
            gm->src = gm->lastmatch = e;
            return push_captures(&gm->ms, src, e);
        }
    }
    gm->ms.flush();
    return 0;
}

void add_s(MatchState* ms, luaL_Buffer* b, const char* s, const char* e) {
    std::size_t l = 0;
    lua_State* L = ms->L;
    const char* news = lua_tolstring(L, 3, &l);
    const char* p = nullptr;
    // Copies the text before each `%`, then expands the escape: `%%` is a percent sign, `%0` the
    // whole match, and `%1` to `%9` a capture.
    while ((p = static_cast<const char*>(std::memchr(news, kEscape, l))) != nullptr) {
        ms->step();
        luaL_addlstring(b, news, static_cast<std::size_t>(p - news));
        p++;
        if (*p == kEscape) {
            luaL_addchar(b, *p);
        } else if (*p == '0') {
            luaL_addlstring(b, s, static_cast<std::size_t>(e - s));
        } else if (std::isdigit(static_cast<unsigned char>(*p)) != 0) {
            const char* cap = nullptr;
            const std::ptrdiff_t resl = static_cast<std::ptrdiff_t>(get_onecapture(ms, *p - '1', s, e, &cap));
            if (resl == kCapPosition)
                luaL_addvalue(b);
            else
                luaL_addlstring(b, cap, static_cast<std::size_t>(resl));
        } else {
            luaL_error(L, "invalid use of '%c' in replacement string", kEscape);
        }
        l -= static_cast<std::size_t>(p + 1 - news);
        news = p + 1;
    }
    luaL_addlstring(b, news, l);
}

// Returns false when the function or table gave `nil` or `false` and the matched text was kept, so
// `str_gsub` can return the subject itself if nothing changed.
bool add_value(MatchState* ms, luaL_Buffer* b, const char* s, const char* e, int tr) {
    lua_State* L = ms->L;
    switch (tr) {
        case LUA_TFUNCTION: {
            lua_pushvalue(L, 3);
            const int n = push_captures(ms, s, e);
            lua_call(L, n, 1);
            break;
        }
        case LUA_TTABLE:
            push_onecapture(ms, 0, s, e);
            lua_gettable(L, 3);
            break;
        default:
            add_s(ms, b, s, e);
            return true;
    }
    if (lua_toboolean(L, -1) == 0) {
        lua_pop(L, 1);
        luaL_addlstring(b, s, static_cast<std::size_t>(e - s));
        return false;
    }
    if (lua_isstring(L, -1) == 0)
        return luaL_error(L, "invalid replacement value (a %s)", luaL_typename(L, -1)) != 0;
    luaL_addvalue(b);
    return true;
}

}  // namespace

int str_find(lua_State* L) {
    return str_find_aux(L, true);
}

int str_match(lua_State* L) {
    return str_find_aux(L, false);
}

int str_gmatch(lua_State* L) {
    std::size_t ls = 0;
    std::size_t lp = 0;
    const char* s = luaL_checklstring(L, 1, &ls);
    const char* p = luaL_checklstring(L, 2, &lp);
    const std::size_t init = posrelat_start(luaL_optinteger(L, 3, 1), ls) - 1;
    lua_settop(L, 2);
    auto* gm = static_cast<GMatchState*>(lua_newuserdatauv(L, sizeof(GMatchState), 0));
    new (gm) GMatchState();
    // A start past the end becomes one beyond `src_end`, so the iterator's loop ends at once.
    const std::size_t start = init > ls ? ls + 1 : init;
    prepstate(&gm->ms, L, s, ls, p, lp);
    gm->src = s + start;
    gm->p = p;
    gm->lastmatch = nullptr;
    // The two strings and the userdata become upvalues, which keeps alive the bytes the state
    // points into. A leading `^` is not stripped here, so it matches a literal `^`.
    lua_pushcclosure(L, gmatch_aux, 3);
    return 1;
}

int str_gsub(lua_State* L) {
    std::size_t srcl = 0;
    std::size_t lp = 0;
    const char* src = luaL_checklstring(L, 1, &srcl);
    const char* p = luaL_checklstring(L, 2, &lp);
    const char* lastmatch = nullptr;
    const int tr = lua_type(L, 3);
    // The default allows one match before each byte and one at the end: an empty pattern replaced
    // by `-` turns `ab` into `-a-b-` with a count of 3.
    const lua_Integer max_s = luaL_optinteger(L, 4, static_cast<lua_Integer>(srcl) + 1);
    const bool anchor = (*p == '^');
    lua_Integer n = 0;
    bool changed = false;
    luaL_argexpected(L, tr == LUA_TNUMBER || tr == LUA_TSTRING || tr == LUA_TFUNCTION || tr == LUA_TTABLE, 3,
                     "string/function/table");
    luaL_Buffer b;
    luaL_buffinit(L, &b);
    if (anchor) {
        p++;
        lp--;
    }
    MatchState ms;
    prepstate(&ms, L, src, srcl, p, lp);
    while (n < max_s) {
        reprepstate(&ms);
        ms.step();
        const char* e = match(&ms, src, p);
        if (e != nullptr && e != lastmatch) {
            n++;
            changed = add_value(&ms, &b, src, e, tr) || changed;
            src = lastmatch = e;
        } else if (src < ms.src_end) {
            // With no new match here, one byte is copied and the search moves on, which also
            // carries it past an empty match.
            luaL_addchar(&b, *src++);
        } else {
            break;
        }
        if (anchor) break;
    }
    ms.flush();
    if (!changed) {
        lua_pushvalue(L, 1);
    } else {
        luaL_addlstring(&b, src, static_cast<std::size_t>(ms.src_end - src));
        luaL_pushresult(&b);
    }
    lua_pushinteger(L, n);
    return 2;
}

void install_matcher(lua_State* L, int index) {
    // Made absolute because each push shifts what a negative index refers to.
    index = lua_absindex(L, index);
    lua_pushcfunction(L, str_find);
    lua_setfield(L, index, "find");
    lua_pushcfunction(L, str_match);
    lua_setfield(L, index, "match");
    lua_pushcfunction(L, str_gmatch);
    lua_setfield(L, index, "gmatch");
    lua_pushcfunction(L, str_gsub);
    lua_setfield(L, index, "gsub");
}

}  // namespace quorv::plugin::lua
