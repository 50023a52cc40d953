// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The axis labels and titles a chart shows, as items of its scene, once it
// has laid them out.
#include <QCoreApplication>
#include <QGraphicsTextItem>
#include <QtCharts/QChart>
#include <QtCharts/QChartView>
#include <vector>

inline void CollectLabels(QGraphicsItem& item, std::vector<QGraphicsTextItem*>& labels) {
  if (item.type() == QGraphicsTextItem::Type && item.isVisible()) {
    auto& text = static_cast<QGraphicsTextItem&>(item);
    if (!text.toPlainText().isEmpty()) labels.push_back(&text);
  }
  for (QGraphicsItem* child : item.childItems()) CollectLabels(*child, labels);
}

inline std::vector<QGraphicsTextItem*> Labels(QChartView& view) {
  QCoreApplication::processEvents();  // the chart lays out on a posted request
  std::vector<QGraphicsTextItem*> labels;
  CollectLabels(*view.chart(), labels);
  return labels;
}
