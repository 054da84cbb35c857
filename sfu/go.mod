module nivola/sfu

go 1.19
