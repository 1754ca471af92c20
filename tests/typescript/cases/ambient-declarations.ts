declare enum DE { A }
declare const enum DCE { A }
declare namespace X.Y { enum E { A } namespace Z { const a: number } }
abstract class AC { abstract m(): void }
