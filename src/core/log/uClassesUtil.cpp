/*
 * Formats the operation log as a frame 80 characters wide: TLog draws rules, headers, footers and
 * blank lines, and TTexto writes plain, underlined, centred and coloured messages, wrapping long
 * ones. Every line goes both to the LogSink pane and to the list FLtLog, which Inserir saves as a
 * CP1252 file with CRLF line ends. Plain and coloured messages first trim the pane and the list to
 * the height limit. The Log* functions write through the global Log and do nothing while it is
 * null.
 */
#include "log/uClassesUtil.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <vector>

#include "support/LocaisArquivos.h"
#include "support/Text.h"
#include "support/uBibliot.h"

namespace conciliacao {

TLog* Log = nullptr;

namespace {

// Widths are counted in characters rather than bytes, because accented letters take more than one
// byte in UTF-8.
int Len(const std::string& text) { return static_cast<int>(Utf8Length(text)); }

// `count` spaces, none when the room is used up (padding never cuts).
std::string Espacos(int count) { return count > 0 ? std::string(count, ' ') : std::string(); }

// The result is largura+1 characters: with "ab" and largura 5, 5-2-1 gives 2 blanks and "|ab  |".
// A text that is too long gets no padding and runs past the frame.
std::string Enquadra(const std::string& text, int largura) {
  return "|" + text + Espacos(largura - Len(text) - 1) + "|";
}

// `text` in pieces of at most `largura` characters, broken after a blank
// where there is one; pieces after the first start with `recuo` blanks so
// that they read under the text rather than under its "Erro   : ".
std::vector<std::string> Quebra(const std::string& text, int largura, const std::string& rotulo = {}) {
  const int recuo = Len(rotulo);
  std::vector<std::string> pecas;
  std::string resto = text;
  // The first piece has the whole width; later pieces lose recuo to their indent.
  int room = largura;
  // The room > 0 test stops an endless loop when the indent leaves no room.
  while (Len(resto) > room && room > 0) {
    // The byte where the room ends, never inside a character.
    size_t fim = 0;
    for (int n = 0; fim < resto.size() && n < room; ++n) {
      ++fim;
      while (fim < resto.size() && (static_cast<unsigned char>(resto[fim]) & 0xC0) == 0x80) ++fim;
    }
    // A blank found at fim itself is just past the room, so the piece before it still fits. For
    // "aaa bbb ccc" with largura 5, the cuts fall at the blanks and give "aaa", "bbb" and "ccc".
    size_t corte = resto.rfind(' ', fim);
    // The blank at the cut is dropped rather than starting the next piece.
    size_t proximo = corte + 1;
    // Never between the label and its text.
    if (corte == std::string::npos || corte < (pecas.empty() ? rotulo.size() : 1)) corte = proximo = fim;
    pecas.push_back(std::string(recuo && !pecas.empty() ? recuo : 0, ' ') + resto.substr(0, corte));
    resto = resto.substr(proximo);
    room = largura - recuo;
  }
  pecas.push_back(std::string(recuo && !pecas.empty() ? recuo : 0, ' ') + resto);
  return pecas;
}

// The label a coloured message starts with ("Erro   : "), if any.
std::string RotuloDe(const std::string& text) {
  // The three labels are each 9 characters wide, so wrapped text indents under the message and not
  // under the label.
  for (const char* rotulo : {"Atenção: ", "Erro   : ", "Ok     : "})
    if (text.rfind(rotulo, 0) == 0) return rotulo;
  return {};
}

}  // namespace

// ---- TTexto -------------------------------------------------------------------

TTexto::TTexto(LogSink& RichEdit, TColor CorPadrao, int MaxLargura, int MaxAltura,
               TLinhasLog& LtLog)
    : FRichEdit(&RichEdit),
      FMaxAltura(MaxAltura),
      FMaxLargura(MaxLargura),
      FLtLog(&LtLog),
      FCorPadrao(CorPadrao) {}

void TTexto::Ambos(const std::string& line) {
  FRichEdit->AppendLine(line);
  FLtLog->push_back(line);
}

// Trimming happens before writing, so a wrapped message of 3 lines can leave 103 lines until the
// next trim. The pane and the list are each trimmed by their own count.
void TTexto::LimitaLinhas() {
  while (FRichEdit->LineCount() > FMaxAltura) FRichEdit->DeleteFirstLine();
  while (static_cast<int>(FLtLog->size()) > FMaxAltura) FLtLog->pop_front();
  FRichEdit->ProcessPendingPaint();
}

void TTexto::Colorido(const std::vector<std::string>& textos, const std::vector<TColor>& cores) {
  if (cores.size() < textos.size()) {
    throw std::invalid_argument("Colorido: fewer colours than texts");
  }
  LimitaLinhas();
  // A message longer than the frame goes on over more lines of the same
  // colour instead of running past the pane's edge, where it was cut off.
  if (textos.size() == 1 && Len("|" + textos[0] + " ") > FMaxLargura) {
    for (const std::string& peca : Quebra(textos[0], FMaxLargura - 2, RotuloDe(textos[0]))) {
      FRichEdit->Append("|", FCorPadrao);
      FRichEdit->Append(peca + " ", cores[0]);
      const std::string fecho = Espacos(FMaxLargura - Len("|" + peca + " ")) + "|";
      FRichEdit->Append(fecho, FCorPadrao);
      FRichEdit->AppendLine("");
      // The list gets the same line as the pane, without colours.
      FLtLog->push_back("|" + peca + " " + fecho);
    }
    return;
  }
  FRichEdit->Append("|", FCorPadrao);
  std::string copia = "|";
  for (size_t i = 0; i < textos.size(); ++i) {
    FRichEdit->Append(textos[i] + " ", cores[i]);
    copia += textos[i] + " ";
  }
  // When several texts together are longer than the frame, nothing is wrapped and the closing bar
  // simply follows them.
  const std::string fecho = Espacos(FMaxLargura - Len(copia)) + "|";
  FRichEdit->Append(fecho, FCorPadrao);
  FRichEdit->AppendLine("");
  FLtLog->push_back(copia + fecho);
}

void TTexto::SetSimples(const std::string& v) {
  LimitaLinhas();
  // FMaxLargura-1 is the room Enquadra pads to, so each piece fills the frame exactly.
  for (const std::string& peca : Quebra(v, FMaxLargura - 1)) Ambos(Enquadra(peca, FMaxLargura));
}

// Unlike the other messages, this neither trims nor wraps.
void TTexto::SetSublinhado(const std::string& v) {
  const std::string linha = Enquadra(v, FMaxLargura);
  const std::string sublinhado = Enquadra(std::string(Len(v), '-'), FMaxLargura);
  FRichEdit->AppendLine(linha);
  FRichEdit->AppendLine(sublinhado);
  FLtLog->push_back(linha);
  FLtLog->push_back(sublinhado);
}

void TTexto::SetCentralizado(const std::string& v) {
  Ambos("|" + PreencheTexto(v, FMaxLargura - 1, 'C') + "|");
}

void TTexto::SetAtencao(const std::string& v) { Colorido({"Atenção: " + v}, {kCorAtencao}); }

void TTexto::SetErro(const std::string& v) { Colorido({"Erro   : " + v}, {kCorErro}); }

// Callers pass the action that was done: "Importação" becomes "Ok     : Importação com sucesso".
void TTexto::SetOk(const std::string& v) { Colorido({"Ok     : " + v + " com sucesso"}, {kCorOk}); }

// ---- TLog ---------------------------------------------------------------------

TLog::TLog(LogSink& RichEdit) : FRichEdit(&RichEdit) {
  FRichEdit->ConfigurePane();
  FMaxAltura = 100;
  FMaxLargura = 80;
  SetCorPadrao(kCorDesktop);
  SetFontSize(11);
  // TTexto copies the colour, width and height here, so a later SetCorPadrao does not reach it.
  FTexto = std::make_unique<TTexto>(*FRichEdit, FCorPadrao, FMaxLargura, FMaxAltura, FLtLog);
}

TLog::~TLog() = default;

// Lines written by TLog itself are never trimmed.
void TLog::Ambos(const std::string& line) {
  FRichEdit->AppendLine(line);
  FLtLog.push_back(line);
}

void TLog::SetCorPadrao(TColor value) {
  FCorPadrao = value;
  FRichEdit->SetDefaultColor(value);
}

void TLog::SetFontSize(int value) {
  FFontSize = value;
  FRichEdit->SetFontSize(value);
}

void TLog::Clear() {
  FRichEdit->Clear();
  FLtLog.clear();
}

void TLog::Linha() {
  // FMaxLargura-1 dashes plus two corners give 81 characters, the same width as a framed line. The
  // pane shows "+" corners, while the saved list gets "|".
  const std::string tracos(FMaxLargura - 1, '-');
  FRichEdit->AppendLine("+" + tracos + "+");
  FLtLog.push_back("|" + tracos + "|");
}

void TLog::Espaco() { Ambos("|" + std::string(FMaxLargura - 1, ' ') + "|"); }

void TLog::Branco() { Ambos(""); }

void TLog::Cabecalho(const std::string& Texto, bool MsgAguarde) {
  Branco();
  Linha();
  Ambos("|" + PreencheTexto(Texto, FMaxLargura - 1, 'C') + "|");
  if (MsgAguarde) {
    Ambos("|" + PreencheTexto("Aguarde essa operação pode levar alguns minutos", FMaxLargura - 1, 'C') +
          "|");
  }
  Linha();
}

void TLog::SetNumeroRegistros(int n) { Ambos("Número de registros: " + std::to_string(n)); }

// The record count is padded to 4 by PreencheTexto. The framed line is followed by a rule and a
// blank line.
void TLog::Rodape(int NumeroRegistros, TDateTime Tempo) {
  const std::string s = "Número de registros: " +
                        PreencheTexto(std::to_string(NumeroRegistros), 4, 'N') +
                        " - Tempo gasto: " + FormatDateTime("hh:mm:ss", Tempo);
  Ambos(Enquadra(s, FMaxLargura));
  Linha();
  Branco();
}

std::string TLog::Inserir() { return Inserir(LocaisDoPrograma().PastaLogs, Now()); }

std::string TLog::Inserir(const std::string& pastaAplicacao, TDateTime momento) {
  namespace fs = std::filesystem;
  const fs::path pasta = fs::path(pastaAplicacao) / "Logs";
  std::error_code ec;
  // Not checked on purpose: when the folder is missing the save below fails
  // and reports the file it could not write.
  if (!fs::exists(pasta, ec)) fs::create_directories(pasta, ec);
  // The name comes from the moment down to the second. The file is opened with trunc, so an
  // existing file of that name is replaced.
  const std::string nome = (pasta / (FormatDateTime("ddmmyyyyhhnnss", momento) + ".txt")).string();

  std::string conteudo;
  // Only the lines the list still holds after trimming are saved.
  for (const std::string& linha : FLtLog) conteudo += Utf8ToCp1252(linha) + "\r\n";

  std::ofstream file(nome, std::ios::binary | std::ios::trunc);
  if (file) {
    file.write(conteudo.data(), static_cast<std::streamsize>(conteudo.size()));
    file.close();
  }
  // One check after close covers a failed open as well as a failed write or close, and errno's
  // text is added to the message.
  if (!file) {
    throw std::runtime_error("Cannot create file \"" + nome + "\". " + std::strerror(errno));
  }
  return nome;
}

// ---- The application's log ------------------------------------------------------

void LogSimples(const std::string& text) {
  // Until Log is assigned, every message is silently dropped.
  if (Log) Log->Texto().SetSimples(text);
}
void LogAtencao(const std::string& text) {
  if (Log) Log->Texto().SetAtencao(text);
}
void LogErro(const std::string& text) {
  if (Log) Log->Texto().SetErro(text);
}
void LogOk(const std::string& text) {
  if (Log) Log->Texto().SetOk(text);
}
void LogLinha() {
  if (Log) Log->Linha();
}

}  // namespace conciliacao
