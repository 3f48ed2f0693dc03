// The splash window shown while the program connects and loads its lookup
// tables: the program's title and picture, the maker's logo, the version and
// a progress bar that the loading moves.
#pragma once

#include <QWidget>
#include <string>

class QLabel;
class QProgressBar;

namespace conciliacao::gui {

class TfrmSplash : public QWidget {
 public:
  explicit TfrmSplash(QWidget* parent = nullptr);

  // lbTitulo := "Quor - " + v.
  void SetTitulo(const std::string& v);
  // Loads Imagens/<v> into cxImage1 when the file exists; otherwise the
  // picture box keeps what it had.
  void SetImagem(const std::string& v);

  QProgressBar* cxProgBar;
  QLabel* lbTitulo;
  QLabel* cxlbVersao;
  QLabel* cxlbCoyrigth;

 protected:
  void showEvent(QShowEvent* e) override;
  void paintEvent(QPaintEvent* e) override;

 private:
  void FormShow();

  // The pictures and the fixed labels; tests find them by object name.
  QLabel* cxImage1;
  QLabel* cxLabel4;
  QLabel* cxImage2;
  QLabel* cxLabel2;
  QLabel* cxImage3;
};

// The splash window while it exists (set by the main window), else null.
extern TfrmSplash* frmSplash;

}  // namespace conciliacao::gui
