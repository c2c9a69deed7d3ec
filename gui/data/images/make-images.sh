#!/bin/sh
# Draws the program's pictures with ImageMagick; run it here to make them again:
#   sh make-images.sh
# The GIF files it writes are kept in the repository beside it.
set -eu
cd "$(dirname "$0")"
BLUE='rgb(77,113,190)'

# The backdrop of the splash and error screens: blue, with a ring and bars as the mark.
convert -size 558x409 "xc:$BLUE" \
    -fill none -stroke white -strokewidth 10 -draw 'circle 110,110 110,50' \
    -stroke none -fill white -draw 'polygon 80,80 140,80 80,140 140,140 140,128 98,128 140,92 140,80' \
    -fill 'rgb(150,175,225)' -draw 'rectangle 200,70 520,82' -draw 'rectangle 200,96 460,108' \
    -draw 'rectangle 200,122 400,134' \
    -fill 'rgb(60,90,160)' -draw 'rectangle 0,385 558,409' \
    vorn_logo.gif

# The window icon: the mark alone, 32 x 32.
convert -size 32x32 "xc:$BLUE" -fill none -stroke white -strokewidth 3 -draw 'circle 16,16 16,3' \
    -stroke none -fill white -draw 'polygon 10,10 22,10 10,22 22,22 22,19 14,19 22,13 22,10' \
    appicon.gif

# 16 x 16 status pictures on a transparent ground.
small() { convert -size 16x16 xc:none "$@"; }
small -fill 'rgb(0,150,0)' -draw 'circle 8,8 8,1' -stroke white -strokewidth 2 \
    -draw 'polyline 4,8 7,11 12,5' ok.gif
small -fill 'rgb(200,0,0)' -draw 'circle 8,8 8,1' -stroke white -strokewidth 2 \
    -draw 'line 5,5 11,11' -draw 'line 11,5 5,11' fail.gif
small -fill 'rgb(120,120,120)' -draw 'rectangle 2,2 13,13' -fill white -draw 'rectangle 5,5 10,10' \
    abort.gif
small -fill 'rgb(40,90,200)' -draw 'circle 8,8 8,1' -fill white -draw 'rectangle 7,7 9,12' \
    -draw 'rectangle 7,3 9,5' info.gif
small -fill 'rgb(230,170,0)' -draw 'polygon 8,1 15,14 1,14' -fill black -draw 'rectangle 7,5 8,10' \
    -draw 'rectangle 7,12 8,13' warn.gif
small -fill 'rgb(150,150,150)' -draw 'circle 8,8 8,1' -fill white -draw 'rectangle 7,11 9,13' \
    -draw 'rectangle 6,3 10,5' -draw 'rectangle 8,5 10,9' unknown.gif
small -fill 'rgb(40,90,200)' -draw 'rectangle 4,3 6,12' -draw 'rectangle 9,3 11,12' suspended.gif
small blank.gif
small -fill 'rgb(90,90,90)' -draw 'rectangle 2,2 13,13' -fill white -draw 'rectangle 4,4 11,11' \
    -stroke 'rgb(0,150,0)' -strokewidth 2 -draw 'polyline 5,8 7,10 11,5' test_ok.gif
small -fill 'rgb(90,90,90)' -draw 'rectangle 2,2 13,13' -fill 'rgb(230,170,0)' \
    -draw 'rectangle 4,4 11,11' -fill black -draw 'rectangle 7,5 8,10' test_warn.gif
small -fill 'rgb(60,60,60)' -draw 'rectangle 1,4 14,11' -fill 'rgb(0,200,0)' \
    -draw 'rectangle 11,6 12,8' device_ok.gif

# Running: a ring of dots, in three frames.
convert -size 16x16 "xc:$BLUE" -fill white -draw 'circle 8,3 8,1' -draw 'circle 13,8 13,6' \
    -fill 'rgb(150,175,225)' -draw 'circle 8,13 8,11' -draw 'circle 3,8 3,6' frame1.gif
convert -size 16x16 "xc:$BLUE" -fill white -draw 'circle 13,8 13,6' -draw 'circle 8,13 8,11' \
    -fill 'rgb(150,175,225)' -draw 'circle 3,8 3,6' -draw 'circle 8,3 8,1' frame2.gif
convert -size 16x16 "xc:$BLUE" -fill white -draw 'circle 8,13 8,11' -draw 'circle 3,8 3,6' \
    -fill 'rgb(150,175,225)' -draw 'circle 8,3 8,1' -draw 'circle 13,8 13,6' frame3.gif
convert -delay 20 -loop 0 frame1.gif frame2.gif frame3.gif progress.gif
rm -f frame1.gif frame2.gif frame3.gif
