package itessary;

/** One item of a scope: what it reads, selects, orders and limits. The native handle is a shared holder. */
public class IScopeItem implements AutoCloseable
{
   protected long nativeHandle;

   /** An empty holder; natives that return a IScopeItem fill it. */
   public IScopeItem()
   {
      init();
   }

   private native void init();
   private native void destroy();

   /** An ischema.IClass or ischema.IAssociation; null for another kind. */
   public native ischema.ITypeEx typeEx();
   public native String derivedName();
   public native IScopeItemAttr rootScopeItemAttr();
   public native IScopeItemAttr findScopeItemAttrByClassName(String className);
   public native int subScopeItemCount();
   public native IScopeItem subScopeItem(int index);
   public native void Delete();
   public native int readLimit();
   public native void setReadLimit(int limit);
   public native boolean iterate();
   public native void setIterate(boolean iterate);
   public native boolean isActive();
   public native void setIsActive(boolean active);
   public native boolean restrictedToUserOwner();
   public native void setRestrictedToUserOwner(boolean restricted);
   public native boolean restrictedToGroupOwner();
   public native void setRestrictedToGroupOwner(boolean restricted);
   public native String selectStr();
   public native void setSelectStr(String select) throws icommon.IException;
   public native String orderByStr();
   public native void setOrderByStr(String orderBy) throws icommon.IException;
   public native int selectTermCount();
   public native ITerm selectTerm(int index);
   public native ITerm getTermByName(String name);
   public native ITerm getTermByAlias(String alias);
   public native int indexOfTermByName(String name) throws icommon.IException;
   public native int indexOfTermByAlias(String alias) throws icommon.IException;
   public native int standardTerm();
   public native void setStandardTerm(int term);
   public native boolean contains(IClassObject classObject);
   public native IClassObjectV scopedClassObjects();
   public native void setScopedClassObjects(IClassObjectV classObjects);

   /** Releases this object's share of the scope item; call it once, after the last other call. */
   @Override
   public void close()
   {
      destroy();
   }
}
