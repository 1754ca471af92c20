let a1 = a < b > c;
let a2 = f < T > (x);
let a3 = f<T>(x) < g;
let a4 = (a < b) > c;
let a5 = x < y >> z;
let a6 = f<T>>>1;
let a7 = f<T>= 1;
let a9 = [a < b, c > d];
let a12 = f < (a: b) => c > (d);
