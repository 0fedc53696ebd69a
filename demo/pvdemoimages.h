// The demo's own pictures, drawn in code: the examples tree's node images,
// the folder and file images of the directory rows, the data cell images
// of the painted example, and the logo of the about box.
#pragma once

class TBitmap;
class TImageList;

// 0 a group, 1 a cube, 2 a slice layout.
void pvDemoFillTreeImages(TImageList* AList);
// 0 a folder, 1 a file.
void pvDemoFillAxisImages(TImageList* AList);
// 0 a plain cell, 1 a total, 2 the grand total.
void pvDemoFillCellImages(TImageList* AList);
// The logo: a small pivot table with a turning arrow, ASize pixels square.
void pvDemoDrawLogo(TBitmap* ABitmap, int ASize);
