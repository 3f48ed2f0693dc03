/*
 * Builds the fixed 494×293 splash window from absolutely placed labels, picture boxes and a
 * progress bar, and paints its background, top strip and etched separator itself. The version text
 * and the two logos are loaded on every show, in FormShow. The title and the main picture come
 * from the caller through SetTitulo and SetImagem. Pictures load through CarregaFigura, which
 * leaves a box untouched when its file is missing or unreadable.
 */
#include "app/uSplash.h"

#include <QGraphicsDropShadowEffect>
#include <QLabel>
#include <QPainter>
#include <QProgressBar>
#include <QScreen>

#include "app/Imagens.h"
#include "support/uBibliot.h"
#include "ui/Aparencia.h"

namespace conciliacao::gui {

TfrmSplash* frmSplash = nullptr;

namespace {

const QColor kMarinho(0, 0, 128);

// The splash's labels: navy "MS Sans Serif" over the picture.
QLabel* Rotulo(QWidget* pai, const char* nome, const QString& texto, int x, int y, int px,
               bool negrito) {
  // Wraps the shared label helper with the splash's fixed font and navy colour. The translucent
  // background lets the painted face show through.
  QLabel* l = gui::Rotulo(pai, nome, texto, x, y, "MS Sans Serif", px, negrito, kMarinho);
  l->setAttribute(Qt::WA_TranslucentBackground);
  return l;
}

QLabel* CaixaFigura(QWidget* pai, const char* nome, int x, int y, int w, int h) {
  auto* l = new QLabel(pai);
  l->setObjectName(nome);
  l->setGeometry(x, y, w, h);
  // No interaction. (A disabled label would grey the picture out.)
  l->setAttribute(Qt::WA_TransparentForMouseEvents);
  l->setAttribute(Qt::WA_TranslucentBackground);
  return l;
}

// Returns false, leaving any earlier picture in place, when ArquivoImagem gives no path or the
// file is not a readable image. Otherwise the image is scaled to fit the box, keeping its aspect
// ratio.
bool CarregaFigura(QLabel* caixa, const std::string& nome, bool centrada) {
  const std::string arquivo = ArquivoImagem(nome);
  if (arquivo.empty()) return false;
  QPixmap pm(QString::fromStdString(arquivo));
  if (pm.isNull()) return false;
  caixa->setPixmap(pm.scaled(caixa->size(), Qt::KeepAspectRatio, Qt::SmoothTransformation));
  caixa->setAlignment(centrada ? Qt::AlignCenter : Qt::AlignLeft | Qt::AlignTop);
  return true;
}

}  // namespace

TfrmSplash::TfrmSplash(QWidget* parent)
    : QWidget(parent, Qt::SplashScreen | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint) {
  setObjectName("frmSplash");
  setFixedSize(494, 293);
  QFont f("Tahoma");
  f.setPointSize(8);
  setFont(f);

  lbTitulo = new QLabel(this);
  lbTitulo->setObjectName("lbTitulo");
  QFont ft("Times New Roman");
  ft.setPixelSize(37);
  ft.setBold(true);
  ft.setItalic(true);
  lbTitulo->setFont(ft);
  lbTitulo->setAlignment(Qt::AlignCenter);
  lbTitulo->setGeometry(0, 26, 494, 50);
  QPalette pt = lbTitulo->palette();
  pt.setColor(QPalette::WindowText, kMarinho);
  lbTitulo->setPalette(pt);
  // Raised look: a white shadow just below and right of the letters.
  auto* sombra = new QGraphicsDropShadowEffect(lbTitulo);
  sombra->setColor(Qt::white);
  sombra->setOffset(1.5, 1.5);
  sombra->setBlurRadius(0);
  lbTitulo->setGraphicsEffect(sombra);

  cxImage1 = CaixaFigura(this, "cxImage1", 8, 79, 97, 105);
  cxLabel4 = Rotulo(this, "cxLabel4", "Quor Sistemas de Gestão", 111, 112, 12, true);
  cxlbVersao = Rotulo(this, "cxlbVersao", "Versão: ", 111, 144, 12, true);
  cxImage2 = CaixaFigura(this, "cxImage2", 376, 99, 103, 64);
  // The system the program runs on, beside its emblem when "Imagens" has one.
  cxLabel2 = Rotulo(this, "cxLabel2", "Linux", 366, 183, 12, true);
  cxImage3 = CaixaFigura(this, "cxImage3", 428, 171, 32, 26);
  cxlbCoyrigth = Rotulo(this, "cxlbCoyrigth",
                        "© Quor Sistemas de Gestão. Todos os direitos reservados.", 140, 217, 13,
                        false);
  // Recentres the notice horizontally using the label's current width. For example, a
  // 400-pixel-wide label lands at x = (494 − 400) / 2 = 47, replacing the initial x of 140.
  cxlbCoyrigth->move((494 - cxlbCoyrigth->width()) / 2, 217);

  cxProgBar = new QProgressBar(this);
  cxProgBar->setObjectName("cxProgBar");
  cxProgBar->setTextVisible(false);
  // The range of 0 to 6 matches the data module's six loading steps, so the value set during
  // loading is the count of steps done.
  cxProgBar->setRange(0, 6);
  cxProgBar->setValue(0);
  // Placed at y = 273 and 18 pixels high, the bar leaves a 2-pixel margin below it and on each
  // side (2 + 490 = 492 of 494).
  cxProgBar->setGeometry(2, 293 - 20, 490, 18);
  cxProgBar->setStyleSheet(
      "QProgressBar { border: 1px solid #8ea9c8; background: #ffffff; border-radius: 2px; }"
      "QProgressBar::chunk { background-color: rgb(40, 211, 0); }");
}

void TfrmSplash::SetTitulo(const std::string& v) {
  lbTitulo->setText(QString::fromStdString("Quor - " + v));
}

void TfrmSplash::SetImagem(const std::string& v) { CarregaFigura(cxImage1, v, false); }

void TfrmSplash::showEvent(QShowEvent* e) {
  QWidget::showEvent(e);
  // Centring happens here rather than in the constructor because the window's screen is only known
  // once it is shown.
  if (QScreen* tela = screen()) move(tela->availableGeometry().center() - rect().center());
  FormShow();
}

void TfrmSplash::FormShow() {
  cxlbVersao->setText(QString::fromStdString("Versão: " + VersaoExecutavel()));
  // Resizes the label to the full version text, so a long version is not clipped at the label's
  // initial width.
  cxlbVersao->adjustSize();
  CarregaFigura(cxImage2, "QUOR_ Logo.png", true);
  CarregaFigura(cxImage3, "Linux.png", true);
}

void TfrmSplash::paintEvent(QPaintEvent*) {
  QPainter p(this);
  // Face colour, a thin frame, and the decorative strip at the top.
  p.fillRect(rect(), QColor(236, 240, 246));
  QLinearGradient faixa(0, 0, 0, 24);
  faixa.setColorAt(0, QColor(227, 239, 255));
  faixa.setColorAt(1, QColor(175, 210, 255));
  p.fillRect(0, 0, width(), 24, faixa);
  p.setPen(QColor(101, 147, 207));
  p.drawLine(0, 24, width(), 24);
  // The -1 adjustment keeps the right and bottom edges of the frame inside the widget.
  p.drawRect(rect().adjusted(0, 0, -1, -1));
  // Bevel5: an etched line above the copyright notice.
  p.setPen(QColor(160, 160, 160));
  // A grey line with a white line one pixel below it, running from x = 5 to 479, gives the
  // engraved look.
  p.drawLine(5, 203, 5 + 474, 203);
  p.setPen(Qt::white);
  p.drawLine(5, 204, 5 + 474, 204);
}

}  // namespace conciliacao::gui
