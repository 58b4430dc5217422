/*
 * Assembles a text of interpreter instructions into code words, with the data needed to link and
 * debug them. AssembleCode runs an Assembler over the lines: "code" opens an entry, each
 * instruction appends words, and "end" resolves the labels and adds the entry to the result. Names
 * of functions and variables are collected as word positions and filed under the entry's index
 * when it ends. OrderCodeEntries may then reorder the entries and renumbers those uses.
 * BuildDebugInformation writes the sources and line tables in the order it finds, so it has to run
 * after any reordering.
 */
#include "datapack/CodeAssembly.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <map>
#include <sstream>

namespace datapack {

namespace {

// Instruction words as the interpreter reads them.
constexpr uint32_t kOperandFlag = 0x40000000u;

// Packs an instruction word: opcode in the top byte, then the second type, the first type and 16
// low bits. "add.i.d" is opcode 0x0C with types 2 and 0, so 0x0C020000.
uint32_t Make(uint32_t opcode, uint32_t type1, uint32_t type2 = 0, uint32_t low = 0)
{
    return (opcode << 24) | ((type2 & 0xFu) << 20) | ((type1 & 0xFu) << 16) | (low & 0xFFFFu);
}

// The code of a type letter, or -1 for an unknown letter, which Types turns into an error.
int TypeCode(char c)
{
    switch (c) {
    case 'd': return 0;
    case 'f': return 1;
    case 'i': return 2;
    case 'l': return 3;
    case 'b': return 4;
    case 'v': return 5;
    case 's': return 6;
    case 'e': return 15;
    default: return -1;
    }
}

const std::map<std::string, uint32_t>& BinaryOpcodes()
{
    static const std::map<std::string, uint32_t> ops = {
        {"mul", 0x08}, {"div", 0x09}, {"rem", 0x0A}, {"mod", 0x0B}, {"add", 0x0C}, {"sub", 0x0D},
        {"and", 0x0E}, {"or", 0x0F},  {"xor", 0x10}, {"shl", 0x13}, {"shr", 0x14},
    };
    return ops;
}

const std::map<std::string, int32_t>& Comparisons()
{
    static const std::map<std::string, int32_t> kinds = {{"lt", 1}, {"le", 2}, {"eq", 3},
                                                         {"ne", 4}, {"ge", 5}, {"gt", 6}};
    return kinds;
}

// These share one opcode and differ in the low 16 bits, where the negative number is kept in two's
// complement: "chkindex" becomes 0xFF0FFFFF.
const std::map<std::string, int32_t>& BreakCodes()
{
    static const std::map<std::string, int32_t> codes = {
        {"chkindex", -1},   {"pushaf", -2},   {"popaf", -3},    {"pushac", -4},       {"setowner", -5},
        {"isstaticok", -6}, {"setstatic", -7}, {"savearef", -8}, {"restorearef", -9}, {"isnullish", -10},
    };
    return codes;
}

// Named scopes. Reference also takes a plain number as a scope, and gives -7 (local) and -13 (arg)
// operands of their own.
const std::map<std::string, int32_t>& Scopes()
{
    static const std::map<std::string, int32_t> scopes = {
        {"self", -1},    {"other", -2},  {"all", -3},       {"noone", -4},
        {"global", -5},  {"builtin", -6}, {"local", -7},    {"stacktop", -9},
        {"arg", -13},
    };
    return scopes;
}

// A separator at the very end adds no empty part, so a final newline makes no extra line, while a
// leading one does give an empty part. An empty text gives no parts.
std::vector<std::string> Split(const std::string& text, char separator)
{
    std::vector<std::string> parts;
    std::string part;
    std::istringstream in(text);
    while (std::getline(in, part, separator))
        parts.push_back(part);
    return parts;
}

// The words of a line: blanks separate, a quoted text is one word (with \" and \\ escapes), ';' starts a comment.
bool Tokens(const std::string& line, std::vector<std::string>* out, std::string* error)
{
    out->clear();
    for (size_t i = 0; i < line.size();) {
        const char c = line[i];
        // Reached only outside a quoted text, so a ';' within quotes belongs to the text.
        if (c == ';') break;
        if (c == ' ' || c == '\t' || c == '\r') {
            ++i;
            continue;
        }
        if (c == '"') {
            // The opening quote stays in the word and the closing one is dropped. This lets push.s
            // tell a text from a bare word; it strips the mark with substr(1).
            std::string text = "\"";
            ++i;
            bool closed = false;
            while (i < line.size()) {
                // \n becomes a newline and any other escaped character stands for itself. The
                // source is already split into lines, so this is how a text gets a newline.
                if (line[i] == '\\' && i + 1 < line.size()) {
                    const char e = line[i + 1];
                    text += e == 'n' ? '\n' : e;
                    i += 2;
                    continue;
                }
                if (line[i] == '"') {
                    closed = true;
                    ++i;
                    break;
                }
                text += line[i++];
            }
            if (!closed) {
                *error = "a text is not closed";
                return false;
            }
            out->push_back(text);
            continue;
        }
        size_t end = i;
        // A quote doesn't end a bare word, so ab"c is a single word.
        while (end < line.size() && line[end] != ' ' && line[end] != '\t' && line[end] != '\r' && line[end] != ';')
            ++end;
        out->push_back(line.substr(i, end - i));
        i = end;
    }
    return true;
}

// Base 0 accepts 0x10 as 16 and 010 as 8. The whole word has to be a number. One out of range
// comes back as strtoll's nearest limit, so callers that need a range check it themselves.
bool ParseInt(const std::string& text, int64_t* value)
{
    if (text.empty()) return false;
    char* end = nullptr;
    const long long v = std::strtoll(text.c_str(), &end, 0);
    if (end == nullptr || *end != '\0') return false;
    *value = v;
    return true;
}

// Takes whatever strtod does, so hexadecimal, "inf" and "nan" pass too, as long as nothing follows
// the number.
bool ParseReal(const std::string& text, double* value)
{
    if (text.empty()) return false;
    char* end = nullptr;
    const double v = std::strtod(text.c_str(), &end);
    if (end == nullptr || *end != '\0') return false;
    *value = v;
    return true;
}

// Holds the state of one assembly run. Begin resets what belongs to an entry and Finish moves it
// to the output, so labels and locals are private to an entry, while function and variable records
// are shared by all.
class Assembler
{
public:
    Assembler(FormWriter& form, AssembledCode* out, const std::string& textName)
        : m_form(form), m_out(out), m_textName(textName)
    {
    }

    // Stops at the first bad line and reports its number, counted from 1. Entries finished before
    // that line stay in the output.
    bool Run(const std::string& text, std::string* error)
    {
        const std::vector<std::string> lines = Split(text, '\n');
        for (size_t n = 0; n < lines.size(); ++n) {
            m_lineNumber = static_cast<int>(n) + 1;
            if (!Line(lines[n])) {
                *error = "line " + std::to_string(m_lineNumber) + ": " + m_error;
                return false;
            }
        }
        if (m_inEntry) {
            *error = "the code of " + m_entry.name + " has no end";
            return false;
        }
        return true;
    }

private:
    // Returns false so that a caller can store the message and leave in one statement.
    bool Fail(const std::string& what)
    {
        m_error = what;
        return false;
    }

    bool Line(const std::string& line)
    {
        std::vector<std::string> t;
        if (!Tokens(line, &t, &m_error)) return false;
        // An instruction's line is the one it is written on, whatever the lines above it hold.
        const uint32_t lineStart = m_sourceLength;
        // Blank lines, comments, labels and "end" go into the source too, so that positions match
        // the text. The start of the line has to be read before this call, which moves the length
        // on. The "code" line isn't added here but by Begin.
        if (m_inEntry) AddSource(line);
        if (t.empty()) return true;
        if (!m_inEntry) {
            if (t[0] != "code" || t.size() < 2) return Fail("expected \"code <name>\"");
            return Begin(t, line);
        }
        if (t[0] == "end" && t.size() == 1) return Finish();
        if (t[0].size() > 1 && t[0].back() == ':' && t.size() == 1) {
            const std::string label = t[0].substr(0, t[0].size() - 1);
            // A label stands for the byte position of the next word to be emitted. emplace refuses
            // a name this entry already has.
            if (!m_labels.emplace(label, Position()).second) return Fail("label " + label + " is defined twice");
            return true;
        }
        // Adds a pair to the table, the instruction's byte offset and the source position of its
        // line, and a matching text line number. This comes before Instruction emits anything, so
        // the offset is that of the first word.
        m_debug.lineTable.push_back(static_cast<uint32_t>(Position()));
        m_debug.lineTable.push_back(lineStart);
        m_debug.instructionLines.push_back(m_lineNumber);
        return Instruction(t);
    }

    // Appends a line to the entry's source; the length is counted in code points, as the line table's positions
    // are (a continuation byte of UTF-8 starts no code point).
    void AddSource(const std::string& line)
    {
        // A line holding just "é" adds three bytes to the source but two to the length, one for
        // the letter and one for the newline.
        m_debug.source += line + "\n";
        for (const char c : line)
            if ((static_cast<unsigned char>(c) & 0xC0u) != 0x80u) ++m_sourceLength;
        ++m_sourceLength;
    }

    // Opens an entry and reads the options after its name, which may come in any order. The
    // pending uses aren't cleared here, because Finish empties them.
    bool Begin(const std::vector<std::string>& t, const std::string& line)
    {
        m_inEntry = true;
        m_entry = CodeEntry{};
        m_entry.name = t[1];
        m_debug = AssembledEntry{};
        m_debug.firstLine = m_lineNumber;
        m_labels.clear();
        m_fixups.clear();
        m_locals.clear();
        uint32_t arguments = 0, flags = 0;
        for (size_t i = 2; i < t.size();) {
            int64_t v = 0;
            // The limit keeps the count within the 13 bits left below the three flag bits.
            if (t[i] == "args" && i + 1 < t.size() && ParseInt(t[i + 1], &v) && v >= 0 && v < 0x2000) {
                arguments = static_cast<uint32_t>(v);
                i += 2;
            } else if (t[i] == "flags" && i + 1 < t.size() && ParseInt(t[i + 1], &v) && v >= 0 && v < 8) {
                flags = static_cast<uint32_t>(v);
                i += 2;
            } else if (t[i] == "locals") {
                // Every word up to "args" or "flags" is a local's name, so a local can't have
                // either name in this list. The order listed fixes the slots.
                for (++i; i < t.size() && t[i] != "args" && t[i] != "flags"; ++i)
                    LocalSlot(t[i]);
            } else {
                return Fail("unknown word \"" + t[i] + "\" after the code's name");
            }
        }
        // Two arguments with flags 1 give 2 | 0x2000 = 0x2002.
        m_entry.arguments = static_cast<uint16_t>(arguments | (flags << 13));
        // Set to zero before the first AddSource, as the line table counts from the start of this
        // entry's source.
        m_sourceLength = 0;
        AddSource(line);
        // The directive's own line takes the block's first line; the next line is the text's next.
        if (!m_textName.empty()) AddSource(";#line " + m_textName + " " + std::to_string(m_lineNumber));
        return true;
    }

    // Closes the entry. Branches may point forward, so labels are resolved here, once the position
    // of each is known.
    bool Finish()
    {
        for (const Fixup& f : m_fixups) {
            auto found = m_labels.find(f.label);
            if (found == m_labels.end()) return Fail("label " + f.label + " is not defined");
            uint32_t& word = m_entry.words[static_cast<size_t>(f.word)];
            if (f.absolute) {
                word = static_cast<uint32_t>(found->second);
            } else {
                // Positions are bytes but a branch counts words from its own instruction: from
                // byte 8 back to byte 0 is -2.
                const int32_t delta = (found->second - f.instruction) / 4;
                // Writes the distance into the low 23 bits and keeps the upper nine, the opcode
                // and the bit pushenv.s sets. "b" with -2 becomes 0xB67FFFFE.
                word = (word & 0xFF800000u) | (static_cast<uint32_t>(delta) & 0x007FFFFFu);
            }
        }
        m_entry.locals = static_cast<uint16_t>(m_locals.size());
        m_debug.localNames = m_locals;
        // Has to be read before the entry is appended, so that it is this entry's own index.
        const int index = static_cast<int>(m_out->set.entries.size());
        // Each function has one list of uses, collected in code order, and entries are added in
        // order, so these lists need no sorting here.
        for (auto& [name, uses] : m_pendingFunctions)
            for (int w : uses)
                Function(name).uses.emplace_back(index, w);
        for (auto& [key, uses] : m_pendingVariables)
            for (int w : uses)
                Variable(key.first, key.second).uses.emplace_back(index, w);
        // Without this the next entry would file these word positions again under its own index.
        m_pendingFunctions.clear();
        m_pendingVariables.clear();
        // Each chain runs forward through the code (a name may be used in several scopes).
        for (CodeReference& r : m_out->set.variables)
            std::sort(r.uses.begin(), r.uses.end());
        m_out->set.entries.push_back(m_entry);
        // Kept in step with set.entries: the same index gives an entry and its debug data.
        m_out->debug.push_back(m_debug);
        m_inEntry = false;
        return true;
    }

    // Finds the record of a name or adds it. The reference may dangle after the next addition to
    // the vector, so callers use it at once.
    CodeReference& Function(const std::string& name)
    {
        for (CodeReference& r : m_out->set.functions)
            if (r.name == name) return r;
        m_out->set.functions.push_back(CodeReference{name, {}, 0, 0});
        return m_out->set.functions.back();
    }
    // Looks up by name alone, so one record serves every scope. Its kind is that of the first use
    // filed and isn't changed later. Finish walks a map sorted by name and scope, so if an entry
    // uses both self.x (-1) and global.x (-5) first, the kind is -5.
    CodeReference& Variable(const std::string& name, int32_t kind)
    {
        for (CodeReference& r : m_out->set.variables)
            if (r.name == name) return r;
        // Id -1: the loader gives the name the runner's id (a built-in variable's, or a new one).
        m_out->set.variables.push_back(CodeReference{name, {}, kind, -1});
        return m_out->set.variables.back();
    }

    // Byte position, for labels, branches and the line table. The next function counts the same
    // place in words, for patching and for uses.
    int32_t Position() const { return static_cast<int32_t>(4 * m_entry.words.size()); }
    int WordIndex() const { return static_cast<int>(m_entry.words.size()); }
    void Emit(uint32_t w) { m_entry.words.push_back(w); }

    // The slot of a local, which is added if it is new. A local that "locals" didn't list
    // therefore gets the next free slot at its first use.
    int32_t LocalSlot(const std::string& name)
    {
        for (size_t i = 0; i < m_locals.size(); ++i)
            if (m_locals[i] == name) return static_cast<int32_t>(i);
        m_locals.push_back(name);
        return static_cast<int32_t>(m_locals.size() - 1);
    }

    // A variable reference: the scope goes into the word's 16-bit field, the operand holds the flags and the id
    // (a local's slot and an argument's number directly, every other name through the VARI chain).
    bool Reference(const std::string& text, int16_t* scope, uint32_t* operand, bool* byName, std::string* name)
    {
        std::string body = text;
        bool indexed = false;
        // A trailing "[]" marks an array access. It is cut off before the name is read.
        if (body.size() > 2 && body.compare(body.size() - 2, 2, "[]") == 0) {
            indexed = true;
            body.resize(body.size() - 2);
        }
        // Splits at the first dot, so a later one belongs to the name. Both sides have to be
        // non-empty.
        const size_t dot = body.find('.');
        if (dot == std::string::npos || dot == 0 || dot + 1 >= body.size())
            return Fail("\"" + text + "\" is not scope.name");
        const std::string scopeText = body.substr(0, dot);
        *name = body.substr(dot + 1);
        int64_t number = 0;
        auto known = Scopes().find(scopeText);
        if (known != Scopes().end()) {
            *scope = static_cast<int16_t>(known->second);
        } else if (ParseInt(scopeText, &number) && number >= -32768 && number < 32768) {
            *scope = static_cast<int16_t>(number);
        } else {
            return Fail("unknown scope \"" + scopeText + "\"");
        }
        uint32_t ref = 1u << 29; // the scope is in the word
        // Bit 31 marks a plain access. Local slot 1 gives 0xA0000001, and 0x20000001 when indexed.
        if (!indexed) ref |= 1u << 31;
        *byName = false;
        if (*scope == -7) {
            // Compares the number, so a scope written as -7 is treated as local too.
            ref |= static_cast<uint32_t>(LocalSlot(*name));
        } else if (*scope == -13) {
            if (!ParseInt(*name, &number) || number < 0 || number > 0xFFFF) return Fail("arg.N takes a number");
            ref |= static_cast<uint32_t>(number);
        } else {
            *byName = true;
        }
        *operand = ref;
        return true;
    }

    // Emits an instruction word and its reference operand. Nothing is emitted when the reference
    // doesn't parse.
    bool EmitReference(uint32_t word, const std::string& text, int16_t* scopeOut = nullptr)
    {
        int16_t scope = 0;
        uint32_t operand = 0;
        bool byName = false;
        std::string name;
        if (!Reference(text, &scope, &operand, &byName, &name)) return false;
        // The cast to 16 bits keeps a negative scope from spreading into the type and opcode bits:
        // "push.v self.x" starts with 0xC005FFFF.
        Emit(word | static_cast<uint16_t>(scope));
        // Comes between the two Emit calls, so the index recorded is that of the operand and not
        // of the instruction.
        if (byName) m_pendingVariables[{name, scope}].push_back(WordIndex());
        Emit(operand);
        if (scopeOut != nullptr) *scopeOut = scope;
        return true;
    }

    bool Types(const std::string& suffixes, size_t count, int* types)
    {
        // ".x.y": count type letters after the mnemonic.
        const std::vector<std::string> parts = Split(suffixes, '.');
        // A missing suffix splits into no parts, so it is caught here as well.
        if (parts.size() != count) return Fail("expected " + std::to_string(count) + " type suffixes");
        for (size_t i = 0; i < count; ++i) {
            if (parts[i].size() != 1 || TypeCode(parts[i][0]) < 0) return Fail("unknown type \"" + parts[i] + "\"");
            types[i] = TypeCode(parts[i][0]);
        }
        return true;
    }

    // Records the fixup before emitting, so that the word index and the position both refer to the
    // branch itself. The distance bits stay zero until Finish fills them.
    void Branch(uint32_t opcode, const std::string& label, uint32_t extra = 0)
    {
        m_fixups.push_back(Fixup{WordIndex(), Position(), label, false});
        Emit((opcode << 24) | extra);
    }

    // Matches the mnemonic case by case and emits its words. Special forms have to come before the
    // general one: "pop.e." is tested ahead of "pop", which would otherwise read its two counts as
    // a wrong number of operands.
    bool Instruction(const std::vector<std::string>& t)
    {
        const std::string& op = t[0];
        const size_t dot = op.find('.');
        const std::string mnemonic = op.substr(0, dot);
        const std::string suffixes = dot == std::string::npos ? "" : op.substr(dot + 1);
        // Checks the number of operands. Where a caller calls Fail after it, the caller's message
        // replaces this one.
        auto args = [&](size_t n) {
            if (t.size() != n + 1) return Fail(op + " takes " + std::to_string(n) + " operand(s)");
            return true;
        };
        int types[3] = {0, 0, 0};
        int64_t number = 0;
        if (mnemonic == "push") {
            if (!Types(suffixes, 1, types) || !args(1)) return false;
            const std::string& a = t[1];
            switch (types[0]) {
            case 0: {
                double v = 0;
                if (!ParseReal(a, &v)) return Fail("push.d takes a number");
                uint64_t bits;
                std::memcpy(&bits, &v, 8);
                Emit(Make(0xC0, 0));
                // The low half goes first: 1.0 is emitted as 0xC0000000, 0x00000000, 0x3FF00000.
                Emit(static_cast<uint32_t>(bits));
                Emit(static_cast<uint32_t>(bits >> 32));
                return true;
            }
            case 1: {
                double v = 0;
                if (!ParseReal(a, &v)) return Fail("push.f takes a number");
                float f = static_cast<float>(v);
                uint32_t bits;
                std::memcpy(&bits, &f, 4);
                Emit(Make(0xC0, 1));
                Emit(bits);
                return true;
            }
            case 2:
            case 4:
                if (!ParseInt(a, &number)) return Fail(op + " takes a whole number");
                Emit(Make(0xC0, static_cast<uint32_t>(types[0])));
                // Keeps the low 32 bits, so -1 becomes 0xFFFFFFFF and a larger number loses its
                // upper part.
                Emit(static_cast<uint32_t>(number));
                return true;
            case 3:
                if (!ParseInt(a, &number)) return Fail("push.l takes a whole number");
                Emit(Make(0xC0, 3));
                Emit(static_cast<uint32_t>(number));
                Emit(static_cast<uint32_t>(static_cast<uint64_t>(number) >> 32));
                return true;
            case 6:
                if (a.empty() || a[0] != '"') return Fail("push.s takes a quoted text");
                Emit(Make(0xC0, 6));
                // The operand is the text's index in this form's strings, so the code has to be
                // written into the same form it was assembled with.
                Emit(m_form.StringIndex(a.substr(1)));
                return true;
            case 5: return EmitReference(Make(0xC0, 5), a);
            default: return Fail("push of type " + suffixes);
            }
        }
        if (mnemonic == "pushloc" || mnemonic == "pushglb" || mnemonic == "pushbltn") {
            if (!args(1)) return false;
            // The three differ in opcode alone. The scope comes from the operand and isn't checked
            // against the mnemonic.
            const uint32_t opcode = mnemonic == "pushloc" ? 0xC1 : mnemonic == "pushglb" ? 0xC2 : 0xC3;
            return EmitReference(Make(opcode, 5), t[1]);
        }
        if (op == "pushi.e") {
            if (!args(1) || !ParseInt(t[1], &number) || number < -32768 || number > 32767)
                return Fail("pushi.e takes a 16-bit number");
            // The value sits in the instruction word and no operand follows: -1 gives 0x8402FFFF.
            Emit(Make(0x84, 2, 0, static_cast<uint32_t>(number) & 0xFFFFu));
            return true;
        }
        if (op == "pushfn") {
            if (!args(1)) return false;
            Emit(Make(0xC0, 2));
            // Taken after the instruction word, so it is the index of the zero operand below, the
            // place where the function's reference goes.
            m_pendingFunctions[t[1]].push_back(WordIndex());
            Emit(0);
            return true;
        }
        if (op == "pushpos") {
            if (!args(1)) return false;
            Emit(Make(0xC0, 2));
            // An absolute fixup stores the label's byte position itself, so the instruction's
            // position isn't used and stays 0.
            m_fixups.push_back(Fixup{WordIndex(), 0, t[1], true});
            Emit(0);
            return true;
        }
        if (mnemonic == "pop" && suffixes.rfind("e.", 0) == 0) {
            // The swap form: the top value goes below the next J words, then K words leave the top.
            int64_t k = 0;
            if (!Types(suffixes, 2, types) || !args(2) || !ParseInt(t[1], &number) || !ParseInt(t[2], &k) ||
                number < -128 || number > 127 || k < -128 || k > 127)
                return Fail("pop.e.T takes two signed word counts");
            // The first count goes into the low byte and the second into the next: "pop.e.v 2 1"
            // gives 0x055F0102.
            const uint32_t low = (static_cast<uint32_t>(number) & 0xFFu) | ((static_cast<uint32_t>(k) & 0xFFu) << 8);
            Emit(Make(0x05, 15, static_cast<uint32_t>(types[1]), low));
            return true;
        }
        if (op == "delete") {
            // The delete form of pop: no value is taken; true or false is left.
            if (!args(1)) return false;
            // The second type, 8, belongs to no type letter, so an ordinary "pop" can't produce
            // this word by accident.
            return EmitReference(Make(0x45, 5, 8), t[1]);
        }
        if (mnemonic == "pop") {
            if (!Types(suffixes, 2, types) || !args(1)) return false;
            return EmitReference(Make(0x45, static_cast<uint32_t>(types[0]), static_cast<uint32_t>(types[1])), t[1]);
        }
        if (mnemonic == "conv") {
            if (!Types(suffixes, 2, types) || !args(0)) return false;
            Emit(Make(0x07, static_cast<uint32_t>(types[0]), static_cast<uint32_t>(types[1])));
            return true;
        }
        if (auto b = BinaryOpcodes().find(mnemonic); b != BinaryOpcodes().end()) {
            if (!Types(suffixes, 2, types) || !args(0)) return false;
            Emit(Make(b->second, static_cast<uint32_t>(types[0]), static_cast<uint32_t>(types[1])));
            return true;
        }
        if (mnemonic == "neg" || mnemonic == "not") {
            if (!Types(suffixes, 1, types) || !args(0)) return false;
            Emit(Make(mnemonic == "neg" ? 0x11 : 0x12, static_cast<uint32_t>(types[0])));
            return true;
        }
        if (mnemonic == "cmp") {
            const size_t cut = suffixes.find('.');
            // The first suffix is the comparison, stored in bits 8 to 15, and the other two are
            // types: "cmp.lt.i.d" gives 0x15020100.
            auto kind = Comparisons().find(suffixes.substr(0, cut));
            if (cut == std::string::npos || kind == Comparisons().end()) return Fail("cmp.<lt|le|eq|ne|ge|gt>.T1.T2");
            if (!Types(suffixes.substr(cut + 1), 2, types) || !args(0)) return false;
            Emit(Make(0x15, static_cast<uint32_t>(types[0]), static_cast<uint32_t>(types[1]),
                      static_cast<uint32_t>(kind->second) << 8));
            return true;
        }
        if (mnemonic == "dup") {
            if (!Types(suffixes, 1, types) || !args(1) || !ParseInt(t[1], &number) || number < 0 || number > 0x7FFF)
                return Fail("dup.T takes a count of further items");
            Emit(Make(0x86, static_cast<uint32_t>(types[0]), 0, static_cast<uint32_t>(number)));
            return true;
        }
        if (op == "b" || op == "bt" || op == "bf") {
            if (!args(1)) return false;
            Branch(op == "b" ? 0xB6 : op == "bt" ? 0xB7 : 0xB8, t[1]);
            return true;
        }
        if (op == "pushenv" || op == "pushenv.s") {
            if (!args(1)) return false;
            // The short form sets bit 23, just above the distance, and Finish leaves that bit
            // alone.
            Branch(0xBA, t[1], op == "pushenv.s" ? 0x00800000u : 0u);
            return true;
        }
        if (op == "popenv") {
            if (!args(1)) return false;
            Branch(0xBB, t[1]);
            return true;
        }
        if (op == "popenv.leave") {
            if (!args(0)) return false;
            // Has no label and therefore no fixup. The whole word is fixed at 0xBBF00000.
            Emit((0xBBu << 24) | 0x00F00000u);
            return true;
        }
        if (op == "call") {
            if (!args(2) || !ParseInt(t[2], &number) || number < 0 || number > 0xFFFF)
                return Fail("call takes a name and an argument count");
            // The instruction word carries the argument count, and the operand after it is
            // recorded as a use of the function's name.
            Emit(Make(0xD9, 2, 0, static_cast<uint32_t>(number)));
            m_pendingFunctions[t[1]].push_back(WordIndex());
            Emit(0);
            return true;
        }
        if (op == "callv") {
            if (!args(1) || !ParseInt(t[1], &number) || number < 0 || number > 0xFFFF)
                return Fail("callv takes an argument count");
            Emit(Make(0x99, 5, 0, static_cast<uint32_t>(number)));
            return true;
        }
        if (mnemonic == "ret" || mnemonic == "popz") {
            if (!Types(suffixes, 1, types) || !args(0)) return false;
            Emit(Make(mnemonic == "ret" ? 0x9C : 0x9E, static_cast<uint32_t>(types[0])));
            return true;
        }
        if (op == "exit") {
            if (!args(0)) return false;
            Emit(Make(0x9D, 2));
            return true;
        }
        if (auto b = BreakCodes().find(op); b != BreakCodes().end()) {
            if (!args(0)) return false;
            Emit(Make(0xFF, 0xF, 0, static_cast<uint32_t>(b->second) & 0xFFFFu));
            return true;
        }
        if (op == "word") {
            // A raw word (for damaged code in tests).
            if (!args(1) || !ParseInt(t[1], &number)) return Fail("word takes a number");
            // Emitted unchecked, cut to 32 bits. It counts towards positions like any other word,
            // so labels after it stay right.
            Emit(static_cast<uint32_t>(number));
            return true;
        }
        return Fail("unknown instruction \"" + op + "\"");
    }

    struct Fixup
    {
        // Index into the entry's words of the word to patch.
        int word;
        int32_t instruction; // byte position of the branching instruction
        std::string label;
        bool absolute;       // the word holds the label's byte position
    };

    FormWriter& m_form;
    AssembledCode* m_out;
    std::string m_textName;
    // True between "code" and "end". It decides whether a line is read as a directive or as an
    // instruction.
    bool m_inEntry = false;
    CodeEntry m_entry;
    AssembledEntry m_debug;
    uint32_t m_sourceLength = 0; // code points of m_debug.source
    // Byte position of each label in the current entry.
    std::map<std::string, int32_t> m_labels;
    std::vector<Fixup> m_fixups;
    // The index in this list is the local's slot, and its length becomes the entry's count of
    // locals.
    std::vector<std::string> m_locals;
    // Word indices of the operands that use each name, held until Finish knows the entry's index.
    std::map<std::string, std::vector<int>> m_pendingFunctions;
    // Keyed by name and scope, so the scope of a use is still known when its record is made.
    std::map<std::pair<std::string, int32_t>, std::vector<int>> m_pendingVariables;
    int m_lineNumber = 0;
    std::string m_error;
};

} // namespace

// Clears the output first, so results of separate calls don't add up. On failure the error names
// the line, and the output may hold the entries completed before it.
bool AssembleCode(const std::string& text, FormWriter& form, AssembledCode* out, std::string* error,
                  const std::string& textName)
{
    *out = AssembledCode{};
    Assembler a(form, out, textName);
    return a.Run(text, error);
}

int AssemblyLineAt(const AssembledEntry& entry, int32_t offset)
{
    int line = 0;
    for (size_t i = 0; i < entry.instructionLines.size() && 2 * i < entry.lineTable.size(); ++i) {
        // Stopping here relies on offsets in ascending order, which holds because they are
        // recorded as the code grows.
        if (static_cast<int32_t>(entry.lineTable[2 * i]) > offset) break;
        line = entry.instructionLines[i];
    }
    return line;
}

// Puts the entries into the order of the names and adjusts the references to match. Names and
// entries have to cover each other. Nothing in the code changes until these checks have passed, so
// a failure leaves it as it was.
bool OrderCodeEntries(AssembledCode* code, const std::vector<std::string>& names, std::string* error)
{
    CodeSet& set = code->set;
    std::map<std::string, int> at;
    for (size_t i = 0; i < set.entries.size(); ++i)
        if (!at.emplace(set.entries[i].name, static_cast<int>(i)).second) {
            *error = "the code of " + set.entries[i].name + " is given twice";
            return false;
        }
    // Maps an old index to its new one, with -1 for an entry not placed yet.
    std::vector<int> newIndex(set.entries.size(), -1);
    std::vector<CodeEntry> entries;
    std::vector<AssembledEntry> debug;
    for (const std::string& name : names) {
        auto found = at.find(name);
        if (found == at.end()) {
            *error = "no code is given for " + name;
            return false;
        }
        newIndex[static_cast<size_t>(found->second)] = static_cast<int>(entries.size());
        entries.push_back(set.entries[static_cast<size_t>(found->second)]);
        debug.push_back(code->debug[static_cast<size_t>(found->second)]);
    }
    // Every entry has a place after this loop, so the renumbering below can't store a -1.
    for (size_t i = 0; i < newIndex.size(); ++i)
        if (newIndex[i] < 0) {
            *error = "the code of " + set.entries[i].name + " belongs to nothing of the game";
            return false;
        }
    // Renumbers the entry in each use; word positions stay, since the code itself doesn't change.
    // With A, B, C reordered to C, A, B, a use in C moves from entry 2 to 0 and has to be sorted
    // to the front.
    auto remap = [&](std::vector<CodeReference>& refs) {
        for (CodeReference& r : refs) {
            for (auto& use : r.uses)
                use.first = newIndex[static_cast<size_t>(use.first)];
            // The chain runs through the code in file order.
            std::sort(r.uses.begin(), r.uses.end());
        }
    };
    remap(set.functions);
    remap(set.variables);
    // Comes last because the error messages above still read names from the old list.
    set.entries = std::move(entries);
    code->debug = std::move(debug);
    return true;
}

// Writes a FORM container with one DBGI chunk of line tables and sources and two small chunks
// after it. Lengths and offsets are written as zeros and patched once the data they describe has
// its place.
std::vector<uint8_t> BuildDebugInformation(const AssembledCode& code)
{
    std::vector<uint8_t> out;
    auto u32 = [&out](uint32_t v) {
        for (int i = 0; i < 4; ++i)
            out.push_back(static_cast<uint8_t>(v >> (8 * i)));
    };
    auto patch = [&out](size_t at, uint32_t v) {
        for (int i = 0; i < 4; ++i)
            out[at + static_cast<size_t>(i)] = static_cast<uint8_t>(v >> (8 * i));
    };
    const uint32_t n = static_cast<uint32_t>(code.debug.size());
    out.insert(out.end(), {'F', 'O', 'R', 'M'});
    u32(0);
    // DBGI: the map (code index i -> entry i), the entry offsets, then the entries and their texts.
    out.insert(out.end(), {'D', 'B', 'G', 'I'});
    const size_t dbgiLength = out.size();
    u32(0);
    const size_t dbgiStart = out.size();
    u32(n);
    for (uint32_t i = 0; i < n; ++i)
        u32(i);
    u32(n);
    const size_t offsets = out.size();
    for (uint32_t i = 0; i < n; ++i)
        u32(0);
    std::vector<size_t> textFields;
    for (uint32_t i = 0; i < n; ++i) {
        // Offsets count from the start of the file, not of the chunk.
        patch(offsets + 4 * i, static_cast<uint32_t>(out.size()));
        const AssembledEntry& e = code.debug[i];
        // The texts follow after all the entries, so each entry remembers where its text offset
        // has to be filled in.
        textFields.push_back(out.size());
        u32(0);
        // Counts the numbers and not the pairs: three instructions give 6.
        u32(static_cast<uint32_t>(e.lineTable.size()));
        for (uint32_t w : e.lineTable)
            u32(w);
    }
    for (uint32_t i = 0; i < n; ++i) {
        patch(textFields[i], static_cast<uint32_t>(out.size()));
        const std::string& s = code.debug[i].source;
        out.insert(out.end(), s.begin(), s.end());
        // Ends the text with a zero and pads to four bytes, so that the next text or chunk starts
        // aligned. An empty source still takes four bytes.
        out.push_back(0);
        while (out.size() % 4 != 0)
            out.push_back(0);
    }
    // Counts from just after the length field and includes the last text's padding.
    patch(dbgiLength, static_cast<uint32_t>(out.size() - dbgiStart));
    // Each of these chunks has a length of 4 and holds a single zero.
    for (const char* tag : {"SCPT", "INST"}) {
        out.insert(out.end(), tag, tag + 4);
        u32(4);
        u32(0);
    }
    // The container's length leaves out its own tag and length field.
    patch(4, static_cast<uint32_t>(out.size() - 8));
    return out;
}

} // namespace datapack
