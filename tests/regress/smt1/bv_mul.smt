(benchmark bv_mul
  :logic QF_BV
  :status unsat
  :extrafuns ((x BitVec[8]) (y BitVec[8]))
  :formula (and (= (bvmul x y) bv6[8]) (= (bvmul y x) (bvadd x y)))
)
