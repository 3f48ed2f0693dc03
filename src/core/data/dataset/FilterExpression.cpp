/*
 * Turns a filter text into a tree of FilterNode objects and tests rows against it. Tokenize splits
 * the text into tokens that always end with an End token. The recursive-descent Parser builds the
 * tree from those tokens, with "or" binding looser than "and", and "not" and parentheses handled
 * as factors. Bind must run before Matches: it resolves field names to indexes and types, and
 * converts a literal that faces a field to that field's type. Matches evaluates the tree through a
 * RowReader, and a null in a comparison or a like makes that condition false.
 */
#include "data/dataset/FilterExpression.h"

#include <cctype>

#include "support/Errors.h"
#include "support/Text.h"

namespace conciliacao {

namespace {

enum class CompareOp { Eq, Ne, Lt, Gt, Le, Ge };

struct Operand {
  bool is_field = false;
  std::string name;  // field name as written
  Variant literal;   // as written; after Bind, converted to the other side's field type
  // Stays -1 until Bind sets it; ValueIn hands it to the row reader as it is.
  int field = -1;
  TFieldType type = TFieldType::ftString;

  Variant ValueIn(const FilterExpression::RowReader& row) const {
    return is_field ? row(field) : literal;
  }
};

enum class TokenKind { End, Name, Text, Number, Symbol, LParen, RParen };

struct Token {
  TokenKind kind = TokenKind::End;
  std::string text;
  // Byte offset into the expression; Fail reports pos + 1, so the first character is position 1.
  size_t pos = 0;
};

[[noreturn]] void Fail(const std::string& expression, size_t pos, const std::string& what) {
  throw EDatabaseError("Filter expression '" + expression + "': " + what + " at position " +
                       std::to_string(pos + 1));
}

std::vector<Token> Tokenize(const std::string& s) {
  std::vector<Token> out;
  size_t i = 0;
  // Bytes from 0x80 up count as name characters, so UTF-8 letters stay inside a name without being
  // decoded.
  auto is_name_char = [](unsigned char c) { return std::isalnum(c) || c == '_' || c >= 0x80; };
  while (i < s.size()) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    if (std::isspace(c)) {
      ++i;
      continue;
    }
    Token t;
    t.pos = i;
    if (c == '\'' || c == '"') {
      // Quoted text; the quote doubled stands for itself.
      const char q = static_cast<char>(c);
      ++i;
      bool closed = false;
      while (i < s.size()) {
        if (s[i] == q) {
          // A doubled quote is consumed as a pair and yields one quote: 'd''agua' becomes d'agua.
          if (i + 1 < s.size() && s[i + 1] == q) {
            t.text += q;
            i += 2;
            continue;
          }
          ++i;
          closed = true;
          break;
        }
        t.text += s[i++];
      }
      if (!closed) Fail(s, t.pos, "unterminated quoted text");
      t.kind = TokenKind::Text;
    } else if (c == '[') {
      // A bracketed name may hold blanks and any character but ']', which cannot be escaped.
      size_t end = s.find(']', i);
      if (end == std::string::npos) Fail(s, i, "missing ']'");
      t.kind = TokenKind::Name;
      t.text = s.substr(i + 1, end - i - 1);
      i = end + 1;
    } else if (std::isdigit(c) || ((c == '-' || c == '.') && i + 1 < s.size() &&
                                   std::isdigit(static_cast<unsigned char>(s[i + 1])))) {
      t.kind = TokenKind::Number;
      if (c == '-') t.text += s[i++];
      bool mark = false;
      while (i < s.size()) {
        char d = s[i];
        if (std::isdigit(static_cast<unsigned char>(d))) {
          t.text += d;
        } else if ((d == '.' || d == ',') && !mark && i + 1 < s.size() &&
                   std::isdigit(static_cast<unsigned char>(s[i + 1]))) {
          t.text += '.';
          mark = true;
        } else {
          break;
        }
        ++i;
      }
    } else if (is_name_char(c)) {
      t.kind = TokenKind::Name;
      while (i < s.size() && is_name_char(static_cast<unsigned char>(s[i]))) t.text += s[i++];
    } else if (c == '(') {
      t.kind = TokenKind::LParen;
      ++i;
    } else if (c == ')') {
      t.kind = TokenKind::RParen;
      ++i;
    } else if (c == '<' || c == '>' || c == '=' || c == '!') {
      t.kind = TokenKind::Symbol;
      t.text = s.substr(i, 1);
      ++i;
      // Makes the two-character symbols <=, >=, <>, != and also "==", which ParseCondition later
      // rejects as an unknown operator.
      if (i < s.size() && (s[i] == '=' || (c == '<' && s[i] == '>'))) t.text += s[i++];
      if (t.text == "!") Fail(s, t.pos, "unexpected '!'");
    } else {
      Fail(s, i, std::string("unexpected character '") + static_cast<char>(c) + "'");
    }
    out.push_back(std::move(t));
  }
  // The End token sits at s.size(), so Peek never reads past the vector and errors at the end
  // point one past the last character.
  Token end;
  end.pos = s.size();
  out.push_back(end);
  return out;
}

// Byte-exact and case-sensitive, except that '_' takes a whole UTF-8 character. For "a%c" against
// "abc": 'a' matches, then '%' tries "bc" (fails on 'b') and then "c", which matches.
bool LikeMatch(const std::string& text, size_t ti, const std::string& pattern, size_t pi) {
  while (pi < pattern.size()) {
    char p = pattern[pi];
    if (p == '%') {
      while (pi < pattern.size() && pattern[pi] == '%') ++pi;
      if (pi == pattern.size()) return true;
      // k reaches text.size() so that '%' may also match an empty tail.
      for (size_t k = ti; k <= text.size(); ++k)
        if (LikeMatch(text, k, pattern, pi)) return true;
      return false;
    }
    // Text is used up while a pattern character other than '%' remains, so there is no match.
    if (ti >= text.size()) return false;
    if (p == '_') {
      // One character, however many bytes it takes in UTF-8.
      ++ti;
      while (ti < text.size() && (static_cast<unsigned char>(text[ti]) & 0xC0) == 0x80) ++ti;
      ++pi;
      continue;
    }
    if (p != text[ti]) return false;
    ++ti;
    ++pi;
  }
  // All of the text must be consumed: "ab" like "a" is false.
  return ti == text.size();
}

}  // namespace

// And and Or use left and right, Not uses only left, and the other kinds read operands a and b.
// negate applies to IsNull and Like.
struct FilterNode {
  enum class Kind { And, Or, Not, Compare, IsNull, Like };
  Kind kind = Kind::Compare;
  std::unique_ptr<FilterNode> left, right;
  CompareOp op = CompareOp::Eq;
  bool negate = false;
  Operand a, b;

  bool Eval(const FilterExpression::RowReader& row) const {
    switch (kind) {
      case Kind::And:
        return left->Eval(row) && right->Eval(row);
      case Kind::Or:
        return left->Eval(row) || right->Eval(row);
      case Kind::Not:
        return !left->Eval(row);
      case Kind::IsNull:
        // With negate set this is "is not null": true when the value is present.
        return a.ValueIn(row).IsNull() != negate;
      case Kind::Like: {
        const Variant v = a.ValueIn(row);
        const Variant p = b.ValueIn(row);
        // A null value or pattern gives false even under "not like", because negate is applied
        // only after this check.
        if (v.IsNull() || p.IsNull()) return false;
        return LikeMatch(v.AsString(), 0, p.AsString(), 0) != negate;
      }
      case Kind::Compare: {
        const Variant x = a.ValueIn(row);
        const Variant y = b.ValueIn(row);
        // Every operator, <> included, is false against a null, so "x <> 1" leaves out rows where
        // x is null.
        if (x.IsNull() || y.IsNull()) return false;
        const int c = CompareValues(x, y);
        switch (op) {
          case CompareOp::Eq: return c == 0;
          case CompareOp::Ne: return c != 0;
          case CompareOp::Lt: return c < 0;
          case CompareOp::Gt: return c > 0;
          case CompareOp::Le: return c <= 0;
          case CompareOp::Ge: return c >= 0;
        }
      }
    }
    return false;
  }

  void Bind(const FilterExpression::FieldResolver& resolve) {
    // Children are bound first; a throw part-way leaves the tree partly bound.
    if (left) left->Bind(resolve);
    if (right) right->Bind(resolve);
    if (kind == Kind::And || kind == Kind::Or || kind == Kind::Not) return;
    for (Operand* o : {&a, &b}) {
      if (!o->is_field) continue;
      auto info = resolve(o->name);
      if (!info) throw EDatabaseError("Field '" + o->name + "' not found");
      o->field = info->index;
      o->type = info->type;
    }
    // A like pattern keeps its text as written, so '%' and '_' are never put through a field
    // conversion.
    if (kind == Kind::Like) return;
    // A literal facing a field takes the field's type, so that dates and
    // decimal texts read the regional way.
    if (a.is_field && !b.is_field && kind == Kind::Compare)
      b.literal = ConvertForField(b.literal, a.type, 0);
    else if (b.is_field && !a.is_field && kind == Kind::Compare)
      a.literal = ConvertForField(a.literal, b.type, 0);
  }
};

namespace {

class Parser {
 public:
  // text_ keeps a reference to `text`, so the Parser must not outlive that string; Parse uses it
  // only within its own scope.
  Parser(const std::string& text) : text_(text), tokens_(Tokenize(text)) {}

  std::unique_ptr<FilterNode> ParseAll() {
    auto node = ParseOr();
    // Leftover tokens, as in "a = 1 b", fail here.
    if (Peek().kind != TokenKind::End) Fail(text_, Peek().pos, "unexpected '" + Peek().text + "'");
    return node;
  }

 private:
  const Token& Peek() const { return tokens_[at_]; }
  Token Take() { return tokens_[at_++]; }
  bool IsWord(const Token& t, const char* word) const {
    return t.kind == TokenKind::Name && SameTextAscii(t.text, word);
  }

  std::unique_ptr<FilterNode> Join(FilterNode::Kind kind, std::unique_ptr<FilterNode> l,
                                   std::unique_ptr<FilterNode> r) {
    auto n = std::make_unique<FilterNode>();
    n->kind = kind;
    n->left = std::move(l);
    n->right = std::move(r);
    return n;
  }

  // Left-associative; "a=1 or b=2 and c=3" parses as Or(a=1, And(b=2, c=3)).
  std::unique_ptr<FilterNode> ParseOr() {
    auto node = ParseAnd();
    while (IsWord(Peek(), "or")) {
      Take();
      node = Join(FilterNode::Kind::Or, std::move(node), ParseAnd());
    }
    return node;
  }

  std::unique_ptr<FilterNode> ParseAnd() {
    auto node = ParseFactor();
    while (IsWord(Peek(), "and")) {
      Take();
      node = Join(FilterNode::Kind::And, std::move(node), ParseFactor());
    }
    return node;
  }

  std::unique_ptr<FilterNode> ParseFactor() {
    if (IsWord(Peek(), "not")) {
      Take();
      // "not" nests through recursion, so "not not x=1" becomes Not(Not(x=1)), each with a null
      // right.
      return Join(FilterNode::Kind::Not, ParseFactor(), nullptr);
    }
    if (Peek().kind == TokenKind::LParen) {
      Take();
      auto node = ParseOr();
      if (Peek().kind != TokenKind::RParen) Fail(text_, Peek().pos, "missing ')'");
      Take();
      return node;
    }
    return ParseCondition();
  }

  Operand ParseOperand() {
    Token t = Take();
    Operand o;
    switch (t.kind) {
      case TokenKind::Name:
        // Keywords cannot stand as bare operands.
        if (IsWord(t, "and") || IsWord(t, "or") || IsWord(t, "not") || IsWord(t, "null") ||
            IsWord(t, "is") || IsWord(t, "like"))
          Fail(text_, t.pos, "a field name or a value expected, found '" + t.text + "'");
        o.is_field = true;
        o.name = t.text;
        return o;
      case TokenKind::Text:
        o.literal = Variant(t.text);
        return o;
      case TokenKind::Number:
        // With no decimal mark the integer parse is tried first; if TryStrToInt gives nothing, the
        // text is read as a double.
        if (t.text.find('.') == std::string::npos) {
          if (auto i = TryStrToInt(t.text)) {
            o.literal = Variant(*i);
            return o;
          }
        }
        o.literal = Variant(std::stod(t.text));
        return o;
      case TokenKind::End:
        Fail(text_, t.pos, "unexpected end of the expression");
      // Covers Symbol, LParen and RParen tokens met where an operand belongs.
      default:
        Fail(text_, t.pos, "a field name or a value expected");
    }
  }

  std::unique_ptr<FilterNode> ParseCondition() {
    auto n = std::make_unique<FilterNode>();
    n->a = ParseOperand();
    const Token& t = Peek();
    if (IsWord(t, "is")) {
      Take();
      n->kind = FilterNode::Kind::IsNull;
      if (IsWord(Peek(), "not")) {
        Take();
        n->negate = true;
      }
      if (!IsWord(Peek(), "null")) Fail(text_, Peek().pos, "'null' expected");
      Take();
      return n;
    }
    // After an operand, "not" can only begin "not like".
    if (IsWord(t, "not") || IsWord(t, "like")) {
      if (IsWord(Take(), "not")) {
        n->negate = true;
        if (!IsWord(Peek(), "like")) Fail(text_, Peek().pos, "'like' expected");
        Take();
      }
      n->kind = FilterNode::Kind::Like;
      n->b = ParseOperand();
      return n;
    }
    // Anything else, the End token for one, fails here.
    if (t.kind != TokenKind::Symbol) Fail(text_, t.pos, "a comparison operator expected");
    const std::string op = Take().text;
    n->kind = FilterNode::Kind::Compare;
    if (op == "=") n->op = CompareOp::Eq;
    else if (op == "<>" || op == "!=") n->op = CompareOp::Ne;
    else if (op == "<") n->op = CompareOp::Lt;
    else if (op == ">") n->op = CompareOp::Gt;
    else if (op == "<=") n->op = CompareOp::Le;
    else if (op == ">=") n->op = CompareOp::Ge;
    else Fail(text_, t.pos, "unknown operator '" + op + "'");
    n->b = ParseOperand();
    return n;
  }

  const std::string& text_;
  std::vector<Token> tokens_;
  // Index of the next token. It never passes End: the only Take that can consume End is in
  // ParseOperand, which then fails.
  size_t at_ = 0;
};

}  // namespace

FilterExpression::~FilterExpression() = default;

// The constructor is private, hence new rather than make_unique; a parse error throws before
// return, and the unique_ptr frees the object.
std::unique_ptr<FilterExpression> FilterExpression::Parse(const std::string& text) {
  std::unique_ptr<FilterExpression> e(new FilterExpression());
  Parser p(text);
  e->root_ = p.ParseAll();
  return e;
}

void FilterExpression::Bind(const FieldResolver& resolve) { root_->Bind(resolve); }

bool FilterExpression::Matches(const RowReader& value_of) const { return root_->Eval(value_of); }

// Text wins: if either side is text, both are compared as text, so the integer 10 against "9"
// gives -1, since '1' sorts before '9'.
int CompareValues(const Variant& a, const Variant& b) {
  const VarKind ka = a.Kind(), kb = b.Kind();
  if (ka == VarKind::String || kb == VarKind::String) {
    const std::string x = a.AsString(), y = b.AsString();
    return x < y ? -1 : (y < x ? 1 : 0);
  }
  // Two integers are compared as int64, which keeps exact order beyond the 2^53 that a double can
  // hold exactly.
  if (ka == VarKind::Integer && kb == VarKind::Integer) {
    const int64_t x = a.AsInteger(), y = b.AsInteger();
    return x < y ? -1 : (y < x ? 1 : 0);
  }
  // Dates, Booleans and mixed integer/double pairs all compare through AsFloat.
  const double x = a.AsFloat(), y = b.AsFloat();
  return x < y ? -1 : (y < x ? 1 : 0);
}

}  // namespace conciliacao
