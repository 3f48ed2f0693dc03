/*
 * Reads a spreadsheet file given as bytes into Planilha tables of text. An XLSX workbook is opened
 * as a ZIP in memory through minizip, its XML parts are parsed with expat, and each cell becomes
 * the text a reader of the sheet would see. Pasta fixes the order of reading: the package
 * relationships lead to the workbook, and the workbook's relationships lead to the sheets, the
 * shared strings and the styles; those last two are read once and shared by every sheet read.
 * LeXml runs one LeitorXml over one part; callbacks never throw through expat but record an error,
 * which LeXml raises as ArquivoIlegivel. LerPlanilha chooses between XLSX and CSV by the first
 * bytes.
 */
#include "importacao/Xlsx.h"

#include <expat.h>
#include <unzip.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <map>
#include <memory>
#include <optional>

#include "importacao/Importacao.h"
#include "support/Regional.h"

namespace conciliacao::importacao {

namespace {

// These are the highest row and column numbers that Referencia accepts and that a sheet may reach.
constexpr int kMaxLinhas = 1'048'576;
constexpr int kMaxColunas = 16'384;

// ---- The ZIP, read from memory through minizip ----------------------------

struct Memoria {
  // This is the cursor minizip moves over the caller's bytes. Only their address is kept, so those
  // bytes must outlive the Zip reading them.
  const char* dados = nullptr;
  size_t tamanho = 0;
  size_t posicao = 0;
};

// The stream handed to every other callback is the opaque pointer itself, the Zip's Memoria; the
// file name and mode are ignored.
voidpf ZCALLBACK AbreMemoria(voidpf opaque, const void*, int) { return opaque; }
uLong ZCALLBACK LeMemoria(voidpf, voidpf stream, void* buf, uLong size) {
  auto* m = static_cast<Memoria*>(stream);
  // Reads stop at the end of the buffer: a request past it gets fewer bytes, and zero once at the
  // end.
  const size_t n = std::min<size_t>(size, m->tamanho - m->posicao);
  std::memcpy(buf, m->dados + m->posicao, n);
  m->posicao += n;
  return static_cast<uLong>(n);
}
// The workbook is only read, so a write moves nothing and reports zero bytes.
uLong ZCALLBACK EscreveMemoria(voidpf, voidpf, const void*, uLong) { return 0; }
ZPOS64_T ZCALLBACK PosicaoMemoria(voidpf, voidpf stream) { return static_cast<Memoria*>(stream)->posicao; }
long ZCALLBACK BuscaMemoria(voidpf, voidpf stream, ZPOS64_T offset, int origin) {
  auto* m = static_cast<Memoria*>(stream);
  ZPOS64_T base = 0;
  if (origin == ZLIB_FILEFUNC_SEEK_CUR) base = m->posicao;
  else if (origin == ZLIB_FILEFUNC_SEEK_END) base = m->tamanho;
  else if (origin != ZLIB_FILEFUNC_SEEK_SET) return -1;
  // A seek past the end is refused with -1. The first test also keeps base + offset from wrapping
  // when offset is huge.
  if (offset > m->tamanho || base + offset > m->tamanho) return -1;
  m->posicao = static_cast<size_t>(base + offset);
  return 0;
}
int ZCALLBACK FechaMemoria(voidpf, voidpf) { return 0; }
int ZCALLBACK ErroMemoria(voidpf, voidpf) { return 0; }

struct FechaZip {
  void operator()(unzFile z) const { unzClose(z); }
};
struct LiberaParser {
  void operator()(XML_Parser p) const { XML_ParserFree(p); }
};

// Keeps a running total of unpacked bytes over every Parte call in lidos_, so a workbook cannot
// pass limites_.bytesTotais even when the bytes are spread over many parts.
class Zip {
 public:
  Zip(std::string_view bytes, const LimitesXlsx& limites) : limites_(limites) {
    memoria_ = {bytes.data(), bytes.size(), 0};
    zlib_filefunc64_def f{};
    f.zopen64_file = AbreMemoria;
    f.zread_file = LeMemoria;
    f.zwrite_file = EscreveMemoria;
    f.ztell64_file = PosicaoMemoria;
    f.zseek64_file = BuscaMemoria;
    f.zclose_file = FechaMemoria;
    f.zerror_file = ErroMemoria;
    // minizip keeps this pointer to memoria_, so a Zip must stay where it was built. zip_ is
    // declared after memoria_, so it is closed first.
    f.opaque = &memoria_;
    zip_.reset(unzOpen2_64("", &f));
    if (!zip_) throw ArquivoIlegivel("o arquivo não é uma planilha XLSX: o ZIP está danificado ou incompleto");
    unz_global_info64 info{};
    if (unzGetGlobalInfo64(zip_.get(), &info) != UNZ_OK)
      throw ArquivoIlegivel("o arquivo não é uma planilha XLSX: o ZIP está danificado ou incompleto");
    // The entry count comes from the ZIP's central directory and is checked before any part is
    // unpacked.
    if (info.number_entry > limites_.partes)
      throw ArquivoIlegivel("a planilha XLSX tem " + std::to_string(info.number_entry) +
                            " partes; o limite é " + std::to_string(limites_.partes));
  }

  // The 2 asks minizip for a name match that ignores case. A match also makes that entry the
  // current one, which Parte then reads.
  bool Tem(const std::string& nome) { return unzLocateFile(zip_.get(), nome.c_str(), 2) == UNZ_OK; }

  // The unpacked part; nullopt when the workbook has no such part.
  std::optional<std::string> Parte(const std::string& nome) {
    if (!Tem(nome)) return std::nullopt;
    unz_file_info64 info{};
    if (unzGetCurrentFileInfo64(zip_.get(), &info, nullptr, 0, nullptr, 0, nullptr, 0) != UNZ_OK)
      throw Danificada(nome);
    // Bit 0 of the entry's flags marks it encrypted.
    if (info.flag & 1) throw ArquivoIlegivel("a planilha XLSX está protegida por senha (" + nome + ")");
    // The size the ZIP declares is only a first check: what counts is what
    // actually comes out, read below in bounded steps.
    if (info.uncompressed_size > limites_.bytesPorParte) throw GrandeDemais(nome);
    if (unzOpenCurrentFile(zip_.get()) != UNZ_OK) throw Danificada(nome);
    // Closes the entry on every way out of Parte, throws included.
    struct Fecha {
      unzFile z;
      ~Fecha() { unzCloseCurrentFile(z); }
    } fecha{zip_.get()};
    std::string parte;
    char buf[65536];
    for (;;) {
      const int n = unzReadCurrentFile(zip_.get(), buf, sizeof buf);
      if (n < 0) throw Danificada(nome);
      if (n == 0) break;
      // Each 64 KiB step is checked against the part's limit before it is appended, so a part that
      // unpacks to more than it declared is stopped before it passes the limit.
      if (parte.size() + static_cast<size_t>(n) > limites_.bytesPorParte) throw GrandeDemais(nome);
      // A sheet read a second time counts toward this total again.
      lidos_ += static_cast<size_t>(n);
      if (lidos_ > limites_.bytesTotais)
        throw ArquivoIlegivel("a planilha XLSX descompactada passa de " +
                              std::to_string(limites_.bytesTotais >> 20) + " MB: grande demais para importar");
      parte.append(buf, static_cast<size_t>(n));
    }
    return parte;
  }

 private:
  static ArquivoIlegivel Danificada(const std::string& nome) {
    return ArquivoIlegivel("a planilha XLSX está danificada: não foi possível descompactar " + nome);
  }
  ArquivoIlegivel GrandeDemais(const std::string& nome) const {
    return ArquivoIlegivel("a parte " + nome + " da planilha XLSX descompactada passa de " +
                           std::to_string(limites_.bytesPorParte >> 20) + " MB: grande demais para importar");
  }

  LimitesXlsx limites_;
  Memoria memoria_;
  std::unique_ptr<std::remove_pointer_t<unzFile>, FechaZip> zip_;
  size_t lidos_ = 0;
};

// ---- XML, through expat, with no DTD at all --------------------------------

// The element's name without its namespace prefix ("x:c" -> "c").
std::string_view Local(const XML_Char* nome) {
  std::string_view s(nome);
  const size_t p = s.rfind(':');
  return p == std::string_view::npos ? s : s.substr(p + 1);
}

// Attributes come as name, value pairs ending in a null. Names are compared without their prefix,
// so "r:id" answers "id".
const char* Atributo(const XML_Char** atts, std::string_view nome) {
  for (int i = 0; atts[i]; i += 2)
    if (Local(atts[i]) == nome) return atts[i + 1];
  return nullptr;
}

// What reads one part: the element callbacks, and the error that stops it
// (C++ exceptions must not cross expat's C frames).
class LeitorXml {
 public:
  virtual ~LeitorXml() = default;
  virtual void Inicio(std::string_view nome, const XML_Char** atts) = 0;
  virtual void Fim(std::string_view nome) = 0;
  virtual void Texto(std::string_view) {}
  std::string erro;
  bool grandeDemais = false;  // erro is a limit reached, not damage
};

// A limit of LimitesXlsx reached while parsing.
class GrandeDemais : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

struct Contexto {
  LeitorXml* leitor;
  XML_Parser parser;
};

void Para(Contexto* c, std::string erro) {
  // Only the first error is kept, so the message is the one from the step that failed first.
  if (c->leitor->erro.empty()) c->leitor->erro = std::move(erro);
  XML_StopParser(c->parser, XML_FALSE);
}

// Runs a step of the reader from expat's callback: nothing may be thrown
// through expat's C code, so an exception stops the parser with its text.
template <class Passo>
void NoLeitor(void* u, Passo&& passo) {
  auto* c = static_cast<Contexto*>(u);
  try {
    passo(*c->leitor);
  } catch (const GrandeDemais& e) {
    c->leitor->grandeDemais = true;
    Para(c, e.what());
  } catch (const std::exception& e) {
    Para(c, e.what());
  }
  // An error recorded earlier stops the parser again on any later callback.
  if (!c->leitor->erro.empty()) XML_StopParser(c->parser, XML_FALSE);
}

void XMLCALL CbInicio(void* u, const XML_Char* nome, const XML_Char** atts) {
  NoLeitor(u, [&](LeitorXml& l) { l.Inicio(Local(nome), atts); });
}
void XMLCALL CbFim(void* u, const XML_Char* nome) {
  NoLeitor(u, [&](LeitorXml& l) { l.Fim(Local(nome)); });
}
void XMLCALL CbTexto(void* u, const XML_Char* s, int n) {
  NoLeitor(u, [&](LeitorXml& l) { l.Texto(std::string_view(s, static_cast<size_t>(n))); });
}
// Any DOCTYPE stops the parse, so no DTD is read. Entity declarations and external references are
// refused as well, and parameter entities are never parsed.
void XMLCALL CbDoctype(void* u, const XML_Char*, const XML_Char*, const XML_Char*, int) {
  Para(static_cast<Contexto*>(u), "declaração DOCTYPE recusada");
}
void XMLCALL CbEntidade(void* u, const XML_Char*, int, const XML_Char*, int, const XML_Char*, const XML_Char*,
                        const XML_Char*, const XML_Char*) {
  Para(static_cast<Contexto*>(u), "declaração de entidade recusada");
}
int XMLCALL CbEntidadeExterna(XML_Parser, const XML_Char*, const XML_Char*, const XML_Char*, const XML_Char*) {
  return XML_STATUS_ERROR;  // never fetched
}

void LeXml(const std::string& parte, const std::string& nome, LeitorXml& leitor) {
  std::unique_ptr<std::remove_pointer_t<XML_Parser>, LiberaParser> p(XML_ParserCreate(nullptr));
  if (!p) throw std::bad_alloc();
  Contexto c{&leitor, p.get()};
  XML_SetUserData(p.get(), &c);
  XML_SetElementHandler(p.get(), CbInicio, CbFim);
  XML_SetCharacterDataHandler(p.get(), CbTexto);
  XML_SetStartDoctypeDeclHandler(p.get(), CbDoctype);
  XML_SetEntityDeclHandler(p.get(), CbEntidade);
  XML_SetExternalEntityRefHandler(p.get(), CbEntidadeExterna);
  XML_SetParamEntityParsing(p.get(), XML_PARAM_ENTITY_PARSING_NEVER);
  // XML_Parse takes an int length, so the part goes in steps of 1 MiB, with the last step marked
  // final. An empty part still gets one final call, which expat reports as having no element.
  constexpr size_t kPasso = 1 << 20;
  size_t pos = 0;
  do {
    const size_t n = std::min(kPasso, parte.size() - pos);
    const bool ultimo = pos + n == parte.size();
    if (XML_Parse(p.get(), parte.data() + pos, static_cast<int>(n), ultimo) != XML_STATUS_OK) {
      // A limit reached is reported as it is, not as damage. Otherwise the reader's recorded error
      // takes the place of expat's message, which gives only the line and the error code.
      if (leitor.grandeDemais) throw ArquivoIlegivel(leitor.erro);
      std::string motivo = leitor.erro;
      if (motivo.empty()) {
        motivo = std::string("XML inválido na linha ") + std::to_string(XML_GetCurrentLineNumber(p.get())) + ": " +
                 XML_ErrorString(XML_GetErrorCode(p.get()));
      }
      throw ArquivoIlegivel("a planilha XLSX está danificada (" + nome + "): " + motivo);
    }
    pos += n;
  } while (pos < parte.size());
  // An error a callback recorded is raised even when XML_Parse returned success.
  if (!leitor.erro.empty()) throw ArquivoIlegivel("a planilha XLSX está danificada (" + nome + "): " + leitor.erro);
}

// ---- Relationships, workbook, shared strings, styles -----------------------

struct Relacao {
  std::string tipo, alvo;
};

class LeitorRelacoes : public LeitorXml {
 public:
  std::map<std::string, Relacao> porId;
  void Inicio(std::string_view nome, const XML_Char** atts) override {
    if (nome != "Relationship") return;
    const char* id = Atributo(atts, "Id");
    const char* tipo = Atributo(atts, "Type");
    const char* alvo = Atributo(atts, "Target");
    const char* modo = Atributo(atts, "TargetMode");
    // Relationships are keyed by Id. Those whose target is External are skipped, and a missing
    // Type is kept as empty.
    if (id && alvo && !(modo && std::string_view(modo) == "External")) porId[id] = {tipo ? tipo : "", alvo};
  }
  void Fim(std::string_view) override {}
  std::optional<std::string> DoTipo(std::string_view sufixo) const {
    // Returns the first target, in Id order, whose Type ends with the suffix, such as "/styles".
    for (const auto& [id, r] : porId)
      if (r.tipo.size() >= sufixo.size() && r.tipo.compare(r.tipo.size() - sufixo.size(), sufixo.size(), sufixo) == 0)
        return r.alvo;
    return std::nullopt;
  }
};

// The part a relationship of `origem` ("xl/workbook.xml") points to.
std::string Resolve(const std::string& origem, const std::string& alvo) {
  // A target starting with '/' is taken from the package root; any other is relative to the folder
  // of origem, and an origem of "" makes it relative to the root. "worksheets/sheet1.xml" from
  // "xl/workbook.xml" gives "xl/worksheets/sheet1.xml"; "../x.xml" gives "x.xml"; a ".." above the
  // root is dropped.
  std::string caminho = alvo.rfind('/', 0) == 0 ? alvo.substr(1) : origem.substr(0, origem.rfind('/') + 1) + alvo;
  std::vector<std::string> partes;
  size_t i = 0;
  // The loop runs once with i equal to the size so that the last piece is read; empty and "."
  // pieces, as from doubled slashes, are dropped.
  while (i <= caminho.size()) {
    const size_t j = std::min(caminho.find('/', i), caminho.size());
    const std::string s = caminho.substr(i, j - i);
    if (s == "..") {
      if (!partes.empty()) partes.pop_back();
    } else if (!s.empty() && s != ".") {
      partes.push_back(s);
    }
    i = j + 1;
  }
  std::string r;
  for (const std::string& s : partes) r += (r.empty() ? "" : "/") + s;
  return r;
}

class LeitorWorkbook : public LeitorXml {
 public:
  struct Folha {
    std::string nome, id;
  };
  std::vector<Folha> folhas;
  bool data1904 = false;
  void Inicio(std::string_view nome, const XML_Char** atts) override {
    // Sheets keep the workbook's order. The id is the r:id attribute, matched through Local, and a
    // sheet without a name or an id is skipped.
    if (nome == "sheet") {
      const char* n = Atributo(atts, "name");
      const char* id = Atributo(atts, "id");
      if (n && id) folhas.push_back({n, id});
    } else if (nome == "workbookPr") {
      const char* d = Atributo(atts, "date1904");
      // date1904 changes how every date serial of the workbook is counted, in DataDoSerial.
      data1904 = d && (std::string_view(d) == "1" || std::string_view(d) == "true");
    }
  }
  void Fim(std::string_view) override {}
};

// Holds one text per si, in order, since cells cite them by index. The several t runs of rich text
// are joined into one text.
class LeitorSharedStrings : public LeitorXml {
 public:
  explicit LeitorSharedStrings(size_t limite) : limite_(limite) {}
  std::vector<std::string> textos;
  void Inicio(std::string_view nome, const XML_Char**) override {
    if (nome == "si") {
      // The limit is the workbook's cell limit, so more strings than cells allowed stop the read.
      if (textos.size() >= limite_)
        throw GrandeDemais("a planilha XLSX tem mais de " + std::to_string(limite_) +
                           " textos: grande demais para importar");
      textos.emplace_back();
      emSi_ = true;
    } else if (nome == "rPh") {
      ++fonetica_;  // the reading aid of East Asian text, not the cell's text
    } else if (nome == "t" && emSi_ && !fonetica_) {
      emT_ = true;
    }
  }
  void Fim(std::string_view nome) override {
    if (nome == "si") emSi_ = false;
    else if (nome == "rPh" && fonetica_) --fonetica_;
    else if (nome == "t") emT_ = false;
  }
  void Texto(std::string_view s) override {
    if (emT_) textos.back().append(s);
  }

 private:
  size_t limite_;
  bool emSi_ = false, emT_ = false;
  int fonetica_ = 0;
};

// Whether a number format code shows a date: d, m or y outside quotes,
// brackets ([Red], [$-416]) and escapes; an m among hours and seconds is
// minutes, so a format of only time is not a date.
bool CodigoDeData(std::string_view codigo) {
  bool d = false, m = false, y = false, h = false;
  // For example, "dd/mm/aaaa" is a date. "hh:mm" and "[h]:mm:ss" are not, since their m comes with
  // h or s. "#,##0.00_)" is not, because '_' skips the character after it.
  for (size_t i = 0; i < codigo.size(); ++i) {
    const char c = static_cast<char>(std::tolower(static_cast<unsigned char>(codigo[i])));
    if (c == '"') {
      const size_t f = codigo.find('"', i + 1);
      // An unclosed quote or bracket ends the scan with what has been seen so far.
      if (f == std::string_view::npos) break;
      i = f;
    } else if (c == '[') {
      const size_t f = codigo.find(']', i + 1);
      if (f == std::string_view::npos) break;
      i = f;
    } else if (c == '\\' || c == '_' || c == '*') {
      ++i;
    } else if (c == ';') {
      break;  // the first section decides
    } else {
      d |= c == 'd';
      m |= c == 'm';
      y |= c == 'y' || c == 'a';  // "aaaa" is the Portuguese Excel's year
      h |= c == 'h' || c == 's';
    }
  }
  return d || y || (m && !h);
}

class LeitorEstilos : public LeitorXml {
 public:
  // Indexed by a cell's s=, and true where its format shows a date. It is filled only when
  // styleSheet closes.
  std::vector<bool> estiloDeData;  // by the cell's s=
  void Inicio(std::string_view nome, const XML_Char** atts) override {
    if (nome == "numFmt") {
      const char* id = Atributo(atts, "numFmtId");
      const char* codigo = Atributo(atts, "formatCode");
      // Custom format codes by id; a code here takes precedence over the built-in ids below.
      if (id && codigo) proprios_[std::atoi(id)] = CodigoDeData(codigo);
    } else if (nome == "cellXfs") {
      emXfs_ = true;
    } else if (nome == "xf" && emXfs_) {
      const char* id = Atributo(atts, "numFmtId");
      formatos_.push_back(id ? std::atoi(id) : 0);
    }
  }
  void Fim(std::string_view nome) override {
    if (nome == "cellXfs") emXfs_ = false;
    if (nome == "styleSheet") {
      for (int f : formatos_) {
        auto it = proprios_.find(f);
        // A format id with no code of its own is taken as a date only when it is one of the
        // built-in ids 14 to 22 or 45 to 47.
        estiloDeData.push_back(it != proprios_.end() ? it->second : ((f >= 14 && f <= 22) || (f >= 45 && f <= 47)));
      }
    }
  }

 private:
  bool emXfs_ = false;
  std::map<int, bool> proprios_;
  std::vector<int> formatos_;
};

// ---- Values -----------------------------------------------------------------

// A day of the product's calendar (days since 30/12/1899) as DD/MM/AAAA.
std::string DataDeDias(int64_t dia) {
  int ano = 0, mes = 0, d = 0;
  DecodeDate(static_cast<TDateTime>(dia), ano, mes, d);
  char buf[48];
  std::snprintf(buf, sizeof buf, "%02d/%02d/%04d", d, mes, ano);
  return buf;
}

// The number as Excel shows it in General: at most 15 significant digits
// (so 0.1+0.2 is "0.3"), no exponent, no trailing zeros.
std::string TextoDoNumero(double v) {
  // NaN and the infinities give an empty cell text.
  if (!std::isfinite(v)) return "";
  char buf[400];
  // Rounding to 15 significant digits, parsing the result back and then printing it fixed in its
  // shortest form gives 0.30000000000000004 as "0.3" and 1e20 as "100000000000000000000". 400
  // characters hold even the widest fixed form.
  auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::general, 15);
  double arredondado = v;
  std::from_chars(buf, r.ptr, arredondado);
  if (arredondado == 0) arredondado = 0;  // no "-0"
  r = std::to_chars(buf, buf + sizeof buf, arredondado, std::chars_format::fixed);
  return std::string(buf, r.ptr);
}

std::optional<double> Numero(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '+')) s.remove_prefix(1);
  while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
  double v = 0;
  auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  if (ec != std::errc() || p != s.data() + s.size() || !std::isfinite(v)) return std::nullopt;
  return v;
}

// A serial day number of the workbook's calendar as DD/MM/AAAA; nullopt
// outside the days Excel has (before its first day or after 9999).
std::optional<std::string> DataDoSerial(double serial, bool data1904) {
  // The negated test also turns NaN away. In 1900 mode serial 1 is 01/01/1900; in 1904 mode serial
  // 0 is 01/01/1904.
  if (!(serial >= (data1904 ? 0 : 1) && serial < 2958466)) return std::nullopt;  // also NaN
  const int64_t n = static_cast<int64_t>(std::floor(serial));
  if (data1904) return DataDeDias(static_cast<int64_t>(EncodeDate(1904, 1, 1)) + n);
  // Excel's 1900 calendar counts a 29 February 1900 that never was (serial
  // 60), as Lotus 1-2-3 did; it is shown as written, and refused as a date.
  // After it, a serial is the product's own day number.
  if (n == 60) return std::string("29/02/1900");
  // Below 60 a day is added, so serial 1 becomes day 2, 01/01/1900, and serial 61 is day 61,
  // 01/03/1900. floor drops the fraction, which is the time of day.
  return DataDeDias(n < 60 ? n + 1 : n);
}

// ---- The sheet --------------------------------------------------------------

// "C5" -> column 3 (1-based), and the row 5; 0 when it is not a reference.
std::pair<int, int> Referencia(std::string_view r) {
  // Letters count in base 26 with A as 1, so "AA10" gives column 27 and row 10. A column past the
  // limit, or any character after the digits, gives column -1, and a row past the limit gives row
  // -1. Letters alone give row 0; digits alone give column 0.
  int col = 0, lin = 0;
  size_t i = 0;
  while (i < r.size() && std::isalpha(static_cast<unsigned char>(r[i]))) {
    col = col * 26 + (std::toupper(static_cast<unsigned char>(r[i])) - 'A' + 1);
    if (col > kMaxColunas) return {-1, 0};
    ++i;
  }
  while (i < r.size() && r[i] >= '0' && r[i] <= '9') {
    lin = lin * 10 + (r[i] - '0');
    if (lin > kMaxLinhas) return {col, -1};
    ++i;
  }
  if (i != r.size()) return {-1, 0};
  return {col, lin};
}

class LeitorFolha : public LeitorXml {
 public:
  LeitorFolha(const std::vector<std::string>& textos, const std::vector<bool>& datas, bool data1904, size_t limite)
      : textos_(textos), datas_(datas), data1904_(data1904), limite_(limite) {}

  // Row number -> (column, text) of its cells that are not blank.
  std::map<int, std::vector<std::pair<int, std::string>>> linhas;

  void Inicio(std::string_view nome, const XML_Char** atts) override {
    if (nome == "sheetData") {
      emDados_ = true;
    } else if (!emDados_) {
      return;
    } else if (nome == "row") {
      const char* r = Atributo(atts, "r");
      // A row's r must be digits only. Without r, the row follows the last one.
      int n = linha_ + 1;
      if (r) {
        const auto ref = Referencia(r);
        if (ref.first != 0 || ref.second <= 0) throw std::runtime_error(std::string("linha inválida \"") + r + "\"");
        n = ref.second;
      }
      if (n > kMaxLinhas) throw GrandeDemais("a planilha tem mais de 1.048.576 linhas");
      linha_ = n;
      coluna_ = 0;
    } else if (nome == "c") {
      const char* r = Atributo(atts, "r");
      // A cell's r may give the column alone. Without r, the cell follows the previous cell of the
      // row; a reference that gives a row moves the current row there.
      int col = coluna_ + 1;
      if (r) {
        const auto ref = Referencia(r);
        if (ref.first <= 0 || ref.second < 0)
          throw std::runtime_error(std::string("referência de célula inválida \"") + r + "\"");
        col = ref.first;
        if (ref.second > 0) linha_ = ref.second;
      }
      if (col > kMaxColunas) throw GrandeDemais("a planilha tem mais de 16.384 colunas");
      // A cell outside any row element counts as row 1.
      if (linha_ == 0) linha_ = 1;
      coluna_ = col;
      const char* t = Atributo(atts, "t");
      // A cell without t is a number, and a cell without s uses style 0.
      tipo_ = t ? t : "n";
      const char* s = Atributo(atts, "s");
      estilo_ = s ? std::atoi(s) : 0;
      valor_.clear();
      texto_.clear();
      emCelula_ = true;
    } else if (emCelula_ && nome == "v") {
      emV_ = true;
    } else if (emCelula_ && nome == "is") {
      emIs_ = true;
    } else if (emIs_ && nome == "rPh") {
      ++fonetica_;
    } else if (emIs_ && nome == "t" && !fonetica_) {
      emT_ = true;
    }
  }

  void Fim(std::string_view nome) override {
    if (nome == "sheetData") emDados_ = false;
    else if (nome == "v") emV_ = false;
    else if (nome == "t") emT_ = false;
    else if (nome == "rPh" && fonetica_) --fonetica_;
    else if (nome == "is") emIs_ = false;
    else if (nome == "c" && emCelula_) {
      emCelula_ = false;
      // Only cells with some text are stored, so a cell that has only a style leaves no trace.
      std::string v = Valor();
      if (!v.empty()) Guarda(std::move(v));
    }
  }

  void Texto(std::string_view s) override {
    if (emV_) valor_.append(s);
    else if (emT_) texto_.append(s);
  }

 private:
  // Turns the cell into the text a reader sees: shared strings by index, booleans as VERDADEIRO or
  // FALSO, formula strings and errors as written, ISO dates as DD/MM/AAAA ("2026-03-15" gives
  // "15/03/2026"), numbers in a date style as dates and other numbers as TextoDoNumero writes
  // them.
  std::string Valor() {
    if (tipo_ == "inlineStr") return texto_;
    if (valor_.empty()) return "";  // a cell with only a style
    if (tipo_ == "s") {
      const auto i = Numero(valor_);
      // The index must be a whole number within the shared strings read. "2.5", or an index past
      // the last string, stops the sheet as damaged.
      if (!i || *i < 0 || *i != std::floor(*i) || *i >= static_cast<double>(textos_.size()))
        throw std::runtime_error("a célula " + Celula() + " cita o texto compartilhado " + valor_ + ", que não existe");
      return textos_[static_cast<size_t>(*i)];
    }
    if (tipo_ == "b") return valor_ == "1" ? "VERDADEIRO" : valor_ == "0" ? "FALSO" : valor_;
    if (tipo_ == "str" || tipo_ == "e") return valor_;
    if (tipo_ == "d") {  // ISO 8601 date: the day written
      if (valor_.size() >= 10 && valor_[4] == '-' && valor_[7] == '-')
        return valor_.substr(8, 2) + "/" + valor_.substr(5, 2) + "/" + valor_.substr(0, 4);
      return valor_;
    }
    if (valor_.empty()) return "";
    const auto n = Numero(valor_);
    // A value that is not a number is kept as written.
    if (!n) return valor_;
    // A style index outside the styles read counts as not a date. A date-styled serial outside
    // Excel's days falls back to the number.
    const bool data = estilo_ >= 0 && static_cast<size_t>(estilo_) < datas_.size() && datas_[estilo_];
    if (data)
      if (auto d = DataDoSerial(*n, data1904_)) return *d;
    return TextoDoNumero(*n);
  }

  std::string Celula() const {
    std::string letras;
    // Turns the column number into letters, in base 26 without a zero: 28 gives "AB".
    for (int c = coluna_; c > 0; c = (c - 1) / 26) letras.insert(letras.begin(), static_cast<char>('A' + (c - 1) % 26));
    return letras + std::to_string(linha_);
  }

  // Cells out of order (or twice) are put in order once the sheet is read.
  void Guarda(std::string v) {
    // The row map keeps rows in order whatever order they come in; the limit counts every stored
    // cell.
    linhas[linha_].emplace_back(coluna_, std::move(v));
    if (++contadas_ > limite_)
      throw GrandeDemais("a planilha tem mais de " + std::to_string(limite_) + " células: grande demais para importar");
  }

  const std::vector<std::string>& textos_;
  const std::vector<bool>& datas_;
  bool data1904_;
  size_t limite_;
  size_t contadas_ = 0;
  bool emDados_ = false, emCelula_ = false, emV_ = false, emIs_ = false, emT_ = false;
  int fonetica_ = 0;
  int linha_ = 0, coluna_ = 0, estilo_ = 0;
  std::string tipo_, valor_, texto_;
};

// ---- The workbook -----------------------------------------------------------

class Pasta {
 public:
  Pasta(std::string_view bytes, const LimitesXlsx& limites) : zip_(bytes, limites), limites_(limites) {
    // Reads, in order, the package relationships, the workbook, its relationships, the shared
    // strings and the styles; the last two are kept for each sheet read.
    std::string workbook = "xl/workbook.xml";
    // Without _rels/.rels, or without an officeDocument relationship in it, the workbook is looked
    // for at xl/workbook.xml.
    if (auto rels = zip_.Parte("_rels/.rels")) {
      LeitorRelacoes r;
      LeXml(*rels, "_rels/.rels", r);
      if (auto alvo = r.DoTipo("/officeDocument")) workbook = Resolve("", *alvo);
    }
    auto wb = zip_.Parte(workbook);
    if (!wb)
      throw ArquivoIlegivel("o arquivo é um ZIP mas não é uma planilha XLSX (não tem " + workbook + ")");
    LeitorWorkbook w;
    LeXml(*wb, workbook, w);
    data1904_ = w.data1904;
    // The workbook's own relationships sit in _rels beside it, so "xl/workbook.xml" gives
    // "xl/_rels/workbook.xml.rels". A workbook without them has no sheets, which Indice then
    // refuses.
    const std::string relsNome = Resolve(workbook, "_rels/" + workbook.substr(workbook.rfind('/') + 1) + ".rels");
    LeitorRelacoes rels;
    if (auto r = zip_.Parte(relsNome)) LeXml(*r, relsNome, rels);
    for (const auto& f : w.folhas) {
      auto it = rels.porId.find(f.id);
      // A sheet whose id has no relationship is left out.
      if (it != rels.porId.end()) folhas_.push_back({f.nome, Resolve(workbook, it->second.alvo)});
    }
    // Without a relationship for them, the shared strings and the styles are looked for under
    // these names beside the workbook. A workbook lacking either part reads with no shared
    // strings, or with no date styles.
    const std::string sst = Resolve(workbook, rels.DoTipo("/sharedStrings").value_or("sharedStrings.xml"));
    if (auto s = zip_.Parte(sst)) {
      LeitorSharedStrings l(limites_.celulas);
      LeXml(*s, sst, l);
      textos_ = std::move(l.textos);
    }
    const std::string estilos = Resolve(workbook, rels.DoTipo("/styles").value_or("styles.xml"));
    if (auto s = zip_.Parte(estilos)) {
      LeitorEstilos l;
      LeXml(*s, estilos, l);
      datas_ = std::move(l.estiloDeData);
    }
  }

  std::vector<std::string> Nomes() const {
    std::vector<std::string> n;
    for (const auto& f : folhas_) n.push_back(f.first);
    return n;
  }

  // An empty sheet is refused, unless `vaziaServe` (one of many).
  Planilha Le(size_t i, bool vaziaServe = false) {
    // The sheet's part is read through the same Zip, so its bytes count toward the workbook's
    // total too.
    const std::string& parte = folhas_[i].second;
    auto xml = zip_.Parte(parte);
    if (!xml)
      throw ArquivoIlegivel("a planilha XLSX está danificada: falta a parte " + parte + " da planilha " +
                            folhas_[i].first);
    LeitorFolha l(textos_, datas_, data1904_, limites_.celulas);
    LeXml(*xml, parte, l);
    Planilha p;
    size_t celulas = 0;
    bool cabecalho = false;
    for (auto& [numero, lista] : l.linhas) {
      if (lista.empty()) continue;
      // A cell written twice keeps the sheet's last word for it.
      std::stable_sort(lista.begin(), lista.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
      // Width is the last column used, and the cells between are empty strings. The sum of widths,
      // not of stored cells, is held to the cell limit, so a lone cell in column 16384 counts as
      // 16384.
      const size_t largura = static_cast<size_t>(lista.back().first);
      celulas += largura;
      if (celulas > limites_.celulas)
        throw ArquivoIlegivel("a planilha " + folhas_[i].first + " passa de " + std::to_string(limites_.celulas) +
                              " células: grande demais para importar");
      std::vector<std::string> campos(largura);
      for (auto& [col, v] : lista) campos[static_cast<size_t>(col - 1)] = std::move(v);  // in order: the last wins
      // The first row with a cell, wherever it is, becomes the header; data rows keep the sheet's
      // own row numbers.
      if (!cabecalho) {
        p.cabecalho = std::move(campos);
        cabecalho = true;
      } else {
        p.linhas.push_back({numero, std::move(campos)});
      }
    }
    if (!cabecalho && !vaziaServe) throw ArquivoIlegivel("a planilha " + folhas_[i].first + " está vazia");
    return p;
  }

  size_t Indice(std::string_view nome) const {
    if (folhas_.empty()) throw ArquivoIlegivel("a planilha XLSX não tem planilhas");
    // An empty name picks the first sheet. Otherwise an exact match wins over a match compared
    // with NormalizarNome, and no match lists the name of every sheet.
    if (nome.empty()) return 0;
    for (size_t i = 0; i < folhas_.size(); ++i)
      if (folhas_[i].first == nome) return i;
    const std::string procurado = NormalizarNome(nome);
    for (size_t i = 0; i < folhas_.size(); ++i)
      if (NormalizarNome(folhas_[i].first) == procurado) return i;
    std::string lista;
    for (const auto& f : folhas_) lista += (lista.empty() ? "" : ", ") + f.first;
    throw ArquivoIlegivel("não há planilha \"" + std::string(nome) + "\" no arquivo; as planilhas são: " + lista);
  }

  size_t Quantas() const { return folhas_.size(); }

 private:
  Zip zip_;
  LimitesXlsx limites_;
  bool data1904_ = false;
  std::vector<std::pair<std::string, std::string>> folhas_;  // name, part
  std::vector<std::string> textos_;
  std::vector<bool> datas_;
};

}  // namespace

// Only the first four bytes are compared; shorter input does not match.
bool EhZip(std::string_view bytes) { return bytes.substr(0, 4) == std::string_view("PK\x03\x04", 4); }

std::vector<std::string> NomesDasPlanilhas(std::string_view bytes, const LimitesXlsx& limites) {
  // Each call opens and reads the workbook's parts afresh.
  return Pasta(bytes, limites).Nomes();
}

Planilha LerXlsx(std::string_view bytes, std::string_view nome, const LimitesXlsx& limites) {
  Pasta p(bytes, limites);
  return p.Le(p.Indice(nome));
}

std::vector<PlanilhaNomeada> LerTodasXlsx(std::string_view bytes, const LimitesXlsx& limites) {
  Pasta p(bytes, limites);
  std::vector<PlanilhaNomeada> todas;
  const std::vector<std::string> nomes = p.Nomes();
  for (size_t i = 0; i < nomes.size(); ++i) {
    // An empty sheet comes back with no header instead of being refused.
    todas.push_back({nomes[i], p.Le(i, true)});
  }
  return todas;
}

Planilha LerPlanilha(std::string_view bytes, std::string_view nome) {
  // The ZIP is tried first, then the compound-document signature, then CSV. A sheet name means
  // something only for a workbook, so a CSV read with a name is refused.
  if (EhZip(bytes)) return LerXlsx(bytes, nome);
  // The Excel 97-2003 format (and a workbook encrypted with a password) is
  // a compound document, not a ZIP.
  if (bytes.substr(0, 8) == std::string_view("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8))
    throw ArquivoIlegivel(
        "o arquivo é uma planilha do Excel 97-2003 (.xls) ou protegida por senha: salve-a como .xlsx (sem senha) ou CSV");
  if (!nome.empty())
    throw ArquivoIlegivel("o arquivo não é uma planilha XLSX (é lido como CSV), então não tem a planilha \"" +
                          std::string(nome) + "\"");
  return LerCsv(bytes);
}

}  // namespace conciliacao::importacao
